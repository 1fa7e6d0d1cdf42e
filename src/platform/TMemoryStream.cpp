#include "TMemoryStream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "Exception.h"

void TMemoryStream::Write(const void* data, std::size_t count)
{
    if (count == 0)
        return;
    if (m_position > m_bytes.max_size() || count > m_bytes.max_size() - m_position)
        throw EOutOfMemory();
    const std::size_t end = m_position + count;
    try {
        if (end > m_bytes.size())
            m_bytes.resize(end);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    } catch (const std::length_error&) {
        throw EOutOfMemory();
    }
    std::memcpy(m_bytes.data() + m_position, data, count);
    m_position = end;
}

std::size_t TMemoryStream::Read(void* buffer, std::size_t count) noexcept
{
    if (m_position >= m_bytes.size())
        return 0;
    const std::size_t n = std::min(count, m_bytes.size() - m_position);
    std::memcpy(buffer, m_bytes.data() + m_position, n);
    m_position += n;
    return n;
}

void TMemoryStream::Clear() noexcept
{
    m_bytes.clear();
    m_position = 0;
}
