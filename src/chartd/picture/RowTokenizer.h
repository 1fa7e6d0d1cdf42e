#pragma once

// Turns scan lines into deflate tokens, counting their symbols as it goes.
#include "chartd/picture/DeflateBlock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace chartd::deflate {

// Writes scan lines as tokens into a vector the caller keeps (grown as needed, never shrunk), and
// counts their symbols into the frequencies; room for a whole line is made before each line.
class RowTokenizer {
public:
    RowTokenizer(std::vector<Token>& tokens, Frequencies& frequencies) : m_tokens(tokens), m_frequencies(frequencies) {}

    std::size_t size() const { return m_size; }
    std::size_t literalBytes() const { return m_literalBytes; }

    // Room for the tokens of one line, however it is written.
    void reserveLine(std::size_t rowBytes)
    {
        if (m_tokens.size() < m_size + rowBytes + 8)
            m_tokens.resize(std::max(2 * m_tokens.size(), m_size + rowBytes + 8));
    }
    // count: 1 .. 65535 bytes that stay where they are until the block is written.
    void literals(const std::uint8_t* bytes, std::size_t count)
    {
        m_lastCopyLength = 0;
        m_tokens[m_size++] = {bytes, std::uint16_t(count), 0, 0, 0};
        m_literalBytes += count;
        for (std::size_t i = 0; i < count; ++i)
            ++m_frequencies.literalLength[bytes[i]];
    }
    // `length` bytes (>= 3) copied from `distance` back, in pieces that deflate can say; joined
    // with the copy just before when that one came from the same distance.
    void copy(std::size_t length, std::size_t distance);
    // A new scan line. Where the line above (`above`, null for none) starts or ends with the same
    // bytes, those become copies from a line back: the filter byte and a row's margin and finder
    // columns often match, and the copy that ends one line and the one that starts the next join.
    // The rest are its bytes, each run of one value past its first byte as a copy of it.
    void line(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes);

private:
    std::vector<Token>& m_tokens;
    Frequencies& m_frequencies;
    std::size_t m_size = 0;
    std::size_t m_literalBytes = 0;
    std::size_t m_lastCopyLength = 0;  // of the last token when it is a copy, else 0
    std::size_t m_lastCopyDistance = 0;
};

}  // namespace chartd::deflate
