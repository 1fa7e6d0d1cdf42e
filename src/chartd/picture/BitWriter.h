#pragma once

#include <cstddef>
#include <cstdint>

namespace chartd::deflate {

// Writes bits in deflate's order, least significant bit first, into bytes the caller reserved
// beforehand: at most 4 bytes past what the bits need. put: count 0 .. 32.
class BitWriter {
public:
    explicit BitWriter(std::uint8_t* out) : m_out(out) {}

    void put(std::uint32_t bits, int count)
    {
        m_pending |= std::uint64_t(bits) << m_count;
        m_count += count;
        if (m_count >= 32) {
            for (int i = 0; i < 4; ++i)
                m_out[m_length++] = std::uint8_t(m_pending >> (8 * i));
            m_pending >>= 32;
            m_count -= 32;
        }
    }
    // Writes out what is pending, padded with zero bits to a whole byte; returns the bytes written.
    std::size_t finish()
    {
        while (m_count > 0) {
            m_out[m_length++] = std::uint8_t(m_pending);
            m_pending >>= 8;
            m_count -= 8;
        }
        m_count = 0;
        return m_length;
    }

private:
    std::uint8_t* m_out;
    std::uint64_t m_pending = 0;
    int m_count = 0;
    std::size_t m_length = 0;
};

}  // namespace chartd::deflate
