/*
 * Implements two open-addressing hash tables with linear probing over power-of-two arrays. Both
 * keep at most half their slots in use, which bounds probe lengths and guarantees that a probe
 * reaches an empty slot. TokenIndex stores every token's full hash by id, so growing rebuilds the
 * slots without rehashing the text. PairIndex probes on the whole 64-bit key and re-places its old
 * slots when it grows.
 */
#include "categorization/FlatIndex.h"

#include <algorithm>

namespace categorization::detail {

namespace {
// A power of two, so `size - 1` works as the index mask.
constexpr size_t kInitialSlots = 1024;
} // namespace

void TokenIndex::reserveFor(size_t more)
{
    // Keeps (count + more) × 2 ≤ slots: with 600 tokens and 1024 slots, reserving for 1 more grows
    // the table to 2048.
    while ((m_hashes.size() + more) * 2 > m_slots.size()) {
        grow();
    }
}

void PairIndex::reserveFor(size_t more)
{
    while ((static_cast<size_t>(m_size) + more) * 2 > m_slots.size()) {
        grow();
    }
}

std::uint64_t TokenIndex::hash(std::string_view token)
{
    std::uint64_t h = 0xcbf29ce484222325ULL; // FNV-1a, then mixed so that the low bits spread
    for (const char c : token) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
    }
    return mix64(h);
}

size_t TokenIndex::slotOf(std::string_view token, std::uint64_t h) const
{
    const size_t mask = m_slots.size() - 1;
    // The tag holds the high 32 bits and the start slot uses the low bits, so tokens that collide
    // on the slot still usually differ in the tag.
    const auto tag = static_cast<std::uint32_t>(h >> 32);
    size_t slot = static_cast<size_t>(h) & mask;
    while (true) {
        const Slot& s = m_slots[slot];
        // Returns either the token's slot or the empty slot where it would go; intern() uses the
        // latter to insert.
        if (s.id < 0 || (s.tag == tag && text(s.id) == token)) {
            return slot;
        }
        slot = (slot + 1) & mask;
    }
}

int TokenIndex::find(std::string_view token) const
{
    // The slot array stays empty until the first intern(), so lookups in a new index return -1
    // here.
    if (m_slots.empty()) {
        return -1;
    }
    return m_slots[slotOf(token, hash(token))].id;
}

int TokenIndex::intern(std::string_view token, std::uint64_t h, bool* added)
{
    // Grows before probing, so the slot found next stays valid for the write.
    if ((m_hashes.size() + 1) * 2 > m_slots.size()) {
        grow();
    }
    const size_t slot = slotOf(token, h);
    if (m_slots[slot].id >= 0) {
        return m_slots[slot].id;
    }
    const int id = static_cast<int>(m_hashes.size());
    m_slots[slot] = {static_cast<std::uint32_t>(h >> 32), id};
    // `*added` is written only for a new token, so callers set it to false first.
    if (added) {
        *added = true;
    }
    m_hashes.push_back(h);
    m_text.append(token);
    // text(id) reads m_text between m_offsets[id] and m_offsets[id + 1].
    m_offsets.push_back(m_text.size());
    return id;
}

void TokenIndex::grow()
{
    const size_t size = std::max(kInitialSlots, m_slots.size() * 2);
    // Ids are unique, so reinsertion only needs an empty slot and compares no tags or texts.
    m_slots.assign(size, Slot{0, -1});
    const size_t mask = size - 1;
    for (size_t id = 0; id < m_hashes.size(); ++id) {
        size_t slot = static_cast<size_t>(m_hashes[id]) & mask;
        while (m_slots[slot].id >= 0) {
            slot = (slot + 1) & mask;
        }
        m_slots[slot] = {static_cast<std::uint32_t>(m_hashes[id] >> 32), static_cast<std::int32_t>(id)};
    }
}

void TokenIndex::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{0, -1});
    m_hashes.clear();
    // m_offsets keeps the leading 0 that text() needs for id 0; the slot array keeps its size.
    m_offsets.assign(1, 0);
    m_text.clear();
}

size_t PairIndex::slotOf(std::uint64_t key) const
{
    const size_t mask = m_slots.size() - 1;
    size_t slot = static_cast<size_t>(mix64(key)) & mask;
    // The full key is compared, so equal keys always meet here and no tag is needed.
    while (m_slots[slot].index >= 0 && m_slots[slot].key != key) {
        slot = (slot + 1) & mask;
    }
    return slot;
}

int PairIndex::find(std::uint32_t a, std::uint32_t b) const
{
    if (m_slots.empty()) {
        return -1;
    }
    return m_slots[slotOf(key(a, b))].index;
}

std::pair<int, bool> PairIndex::insert(std::uint32_t a, std::uint32_t b)
{
    if (static_cast<size_t>(m_size + 1) * 2 > m_slots.size()) {
        grow();
    }
    Slot& slot = m_slots[slotOf(key(a, b))];
    if (slot.index >= 0) {
        return {slot.index, false};
    }
    slot = {key(a, b), m_size};
    // Indexes are handed out densely, so m_size is both the count and the next index.
    return {m_size++, true};
}

void PairIndex::grow()
{
    // The enlarged empty array is swapped in before reinsertion, so slotOf() probes the new size.
    std::vector<Slot> old(std::max(kInitialSlots, m_slots.size() * 2), Slot{0, -1});
    old.swap(m_slots);
    for (const Slot& s : old) {
        if (s.index >= 0) {
            m_slots[slotOf(s.key)] = s;
        }
    }
}

void PairIndex::clear()
{
    std::fill(m_slots.begin(), m_slots.end(), Slot{0, -1});
    m_size = 0;
}

} // namespace categorization::detail
