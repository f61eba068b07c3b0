#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace categorization::detail {

// Interns short byte strings as dense ids 0, 1, 2, … in order of first insertion. Open addressing
// over one array of ids, texts packed into one buffer: training looks up every token of every
// line, and node-based maps spend most of that time in allocation and cache misses.
class TokenIndex
{
public:
    // The id of `token`, or -1.
    int find(std::string_view token) const;
    // The id of `token`, adding it when it is new.
    int intern(std::string_view token);
    std::string_view text(int id) const
    {
        const auto begin = m_offsets[static_cast<size_t>(id)];
        return std::string_view(m_text).substr(begin, m_offsets[static_cast<size_t>(id) + 1] - begin);
    }
    int size() const { return static_cast<int>(m_hashes.size()); }
    // Empties the index; keeps its storage for the next training.
    void clear();

private:
    static std::uint64_t hash(std::string_view token);
    size_t slotOf(std::string_view token, std::uint64_t h) const;
    void grow();

    std::vector<std::int32_t> m_slots;   // id or -1; size is a power of two
    std::vector<std::uint64_t> m_hashes; // by id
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
    int size() const { return m_size; }
    void clear();

private:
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
