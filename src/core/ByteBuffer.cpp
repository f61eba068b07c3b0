/*
 * Implements the moves, the release and the growth of ByteBuffer's heap block. Every block is
 * released with free, whether it came from malloc or aligned_alloc. reserve replaces the block and
 * copies the live bytes across.
 */
#include "core/ByteBuffer.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include <sys/mman.h>

namespace core {

namespace {
// 2 MiB: the size that large blocks are rounded up to and aligned on.
constexpr size_t kHugePage = size_t(2) << 20;
}

ByteBuffer::ByteBuffer(ByteBuffer&& other) noexcept
    : m_data(std::exchange(other.m_data, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_capacity(std::exchange(other.m_capacity, 0))
{
}

ByteBuffer& ByteBuffer::operator=(ByteBuffer&& other) noexcept
{
    // A self-move leaves the buffer intact instead of freeing its own data.
    if (this != &other) {
        std::free(m_data);
        m_data = std::exchange(other.m_data, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
    }
    return *this;
}

ByteBuffer::~ByteBuffer()
{
    std::free(m_data);
}

void ByteBuffer::append(std::string_view bytes)
{
    char* at = grow(bytes.size());
    std::memcpy(at, bytes.data(), bytes.size());
    m_size += bytes.size();
}

void ByteBuffer::reserve(size_t capacity)
{
    if (capacity <= m_capacity) {
        return;
    }
    // Capacity grows by at least half, so repeated appends cost amortised constant time; from 1000
    // bytes, asking for 1001 gives 1500.
    capacity = std::max(capacity, m_capacity + m_capacity / 2);
    char* data = nullptr;
    if (capacity >= kHugePage) {
        // Rounding up to a whole multiple of 2 MiB keeps the size a multiple of the alignment
        // aligned_alloc is given; 3 MiB becomes 4 MiB.
        capacity = (capacity + kHugePage - 1) / kHugePage * kHugePage;
        data = static_cast<char*>(std::aligned_alloc(kHugePage, capacity));
        if (data) {
            // Fewer page faults by far; the advice is only advice, so a refusal changes nothing.
            madvise(data, capacity, MADV_HUGEPAGE);
        }
    } else {
        data = static_cast<char*>(std::malloc(capacity));
    }
    if (!data) {
        throw std::bad_alloc();
    }
    if (m_size > 0) {
        std::memcpy(data, m_data, m_size);
    }
    std::free(m_data);
    m_data = data;
    m_capacity = capacity;
}

} // namespace core
