#include "chartd/picture/RowTokenizer.h"

namespace chartd::deflate {

void RowTokenizer::copy(std::size_t length, std::size_t distance)
{
    if (m_lastCopyLength != 0 && m_lastCopyDistance == distance) {
        const Token& last = m_tokens[--m_size];
        --m_frequencies.literalLength[last.count];
        --m_frequencies.distance[last.distanceSymbol];
        length += m_lastCopyLength;
    }
    const SymbolCode d = tables().distance(int(distance));
    while (length > 0) {
        std::size_t piece = std::min<std::size_t>(length, kMaxMatch);
        if (length - piece > 0 && length - piece < kMinMatch)
            piece = length - kMinMatch;
        if (m_tokens.size() == m_size)
            m_tokens.resize(std::max<std::size_t>(64, 2 * m_size));
        const SymbolCode l = tables().length(int(piece));
        m_tokens[m_size++] = {nullptr, l.symbol, l.extra, d.symbol, d.extra};
        ++m_frequencies.literalLength[l.symbol];
        ++m_frequencies.distance[d.symbol];
        length -= piece;
        m_lastCopyLength = piece;
    }
    m_lastCopyDistance = distance;
}

void RowTokenizer::line(const std::uint8_t* row, const std::uint8_t* above, std::size_t rowBytes)
{
    static constexpr std::uint8_t kNoFilter = 0;
    const std::size_t lineBytes = rowBytes + 1;
    reserveLine(rowBytes);
    std::size_t prefix = 0;
    std::size_t suffix = 0;
    if (above != nullptr) {
        while (prefix < rowBytes && row[prefix] == above[prefix])
            ++prefix;
        while (suffix < rowBytes - prefix && row[rowBytes - 1 - suffix] == above[rowBytes - 1 - suffix])
            ++suffix;
    }
    std::size_t start = 0;  // of the literals not yet taken
    if (prefix + 1 >= kMinMatch) {
        copy(prefix + 1, lineBytes);
        start = prefix;
    } else {
        literals(&kNoFilter, 1);
    }
    const std::size_t end = suffix >= kMinMatch ? rowBytes - suffix : rowBytes;
    for (std::size_t i = start; i < end;) {
        std::size_t j = i + 1;
        while (j < end && row[j] == row[i])
            ++j;
        if (j - i - 1 >= kMinMatch) {
            if (i + 1 > start)
                literals(row + start, i + 1 - start);
            copy(j - i - 1, 1);
            start = j;
        }
        i = j;
    }
    if (start < end)
        literals(row + start, end - start);
    if (end < rowBytes)
        copy(rowBytes - end, lineBytes);
}

}  // namespace chartd::deflate
