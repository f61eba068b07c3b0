#pragma once

#include <QtGlobal>

#include <cstddef>
#include <string_view>

namespace core {

// A growable byte buffer for texts of tens of megabytes (the stored list, read and written whole).
// Its memory is asked for in huge pages where the system offers them, and it keeps its capacity
// when cleared, so a buffer reused from save to save does not fault in every page again.
class ByteBuffer final
{
    Q_DISABLE_COPY(ByteBuffer)
public:
    ByteBuffer() = default;
    ByteBuffer(ByteBuffer&& other) noexcept;
    ByteBuffer& operator=(ByteBuffer&& other) noexcept;
    ~ByteBuffer();

    char* data() { return m_data; }
    const char* data() const { return m_data; }
    size_t size() const { return m_size; }
    size_t capacity() const { return m_capacity; }
    std::string_view view() const { return {m_data, m_size}; }

    void clear() { m_size = 0; }
    // Makes room for `bytes` more after the end and returns where they go; commit() then says how
    // far was written.
    char* grow(size_t bytes)
    {
        if (m_capacity - m_size < bytes) {
            reserve(m_size + bytes);
        }
        return m_data + m_size;
    }
    void commit(char* end) { m_size = static_cast<size_t>(end - m_data); }
    void append(std::string_view bytes);
    void append(char c) { *grow(1) = c, ++m_size; }
    void reserve(size_t capacity);

private:
    char* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

} // namespace core
