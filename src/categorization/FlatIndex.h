#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace categorization::detail {

// A 64-bit finaliser that spreads every input bit over the low bits the tables index with.
inline std::uint64_t mix64(std::uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

// Interns short byte strings as dense ids 0, 1, 2, … in order of first insertion. Open addressing
// over one array of ids, texts packed into one buffer: training looks up every token of every
// line, and node-based maps spend most of that time in allocation and cache misses.
class TokenIndex
{
public:
    // The id of `token`, or -1.
    int find(std::string_view token) const;
    // The id of `token`, adding it when it is new (and then setting `*added`).
    int intern(std::string_view token, bool* added = nullptr) { return intern(token, hash(token), added); }
    // The same with the token's hash(), computed beforehand.
    int intern(std::string_view token, std::uint64_t hash, bool* added = nullptr);
    static std::uint64_t hash(std::string_view token);
    // Makes room for `more` new tokens, so that prefetch() addresses stay valid across their interning.
    void reserveFor(size_t more);
    // Starts loading the slot where a token with this hash is looked up. Interning the tokens of a
    // line after prefetching all of them lets their cache misses overlap.
    void prefetch(std::uint64_t hash) const
    {
        if (!m_slots.empty()) {
            __builtin_prefetch(&m_slots[static_cast<size_t>(hash) & (m_slots.size() - 1)]);
        }
    }
    std::string_view text(int id) const
    {
        const auto begin = m_offsets[static_cast<size_t>(id)];
        return std::string_view(m_text).substr(begin, m_offsets[static_cast<size_t>(id) + 1] - begin);
    }
    int size() const { return static_cast<int>(m_hashes.size()); }
    // Empties the index; keeps its storage for the next training.
    void clear();

private:
    size_t slotOf(std::string_view token, std::uint64_t h) const;
    void grow();

    // A slot keeps high bits of the hash beside the id, so a probe that meets another token is
    // mostly settled without touching that token's text.
    struct Slot
    {
        std::uint32_t tag;
        std::int32_t id; // -1 when empty
    };
    std::vector<Slot> m_slots;           // size is a power of two
    std::vector<std::uint64_t> m_hashes; // by id, for growing
    std::vector<size_t> m_offsets{0};    // by id, one more than ids
    std::string m_text;
};

// Maps pairs of small non-negative integers to dense indexes 0, 1, 2, … in order of first insertion.
class PairIndex
{
public:
    // The index of (a, b), or -1.
    int find(std::uint32_t a, std::uint32_t b) const;
    // The index of (a, b) and whether it was added now.
    std::pair<int, bool> insert(std::uint32_t a, std::uint32_t b);
    // As for TokenIndex.
    void reserveFor(size_t more);
    void prefetch(std::uint32_t a, std::uint32_t b) const
    {
        if (!m_slots.empty()) {
            __builtin_prefetch(&m_slots[static_cast<size_t>(mix64(key(a, b))) & (m_slots.size() - 1)]);
        }
    }
    int size() const { return m_size; }
    void clear();

private:
    static std::uint64_t key(std::uint32_t a, std::uint32_t b) { return (static_cast<std::uint64_t>(a) << 32) | b; }
    struct Slot
    {
        std::uint64_t key;
        std::int32_t index; // -1 when empty
    };
    size_t slotOf(std::uint64_t key) const;
    void grow();

    std::vector<Slot> m_slots; // size is a power of two
    int m_size = 0;
};

} // namespace categorization::detail
