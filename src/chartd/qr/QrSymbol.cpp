#include "chartd/qr/QrSymbol.h"

#include <stdexcept>

namespace chartd {

QrSymbol::QrSymbol(int version) : m_version(version), m_size(17 + 4 * version), m_wordsPerRow((m_size + 63) / 64)
{
    if (version < 1 || version > 40)
        throw std::invalid_argument("QrSymbol: the version must be 1 to 40");
}

void QrSymbol::setDark(int x, int y, bool dark)
{
    const std::uint64_t bit = std::uint64_t(1) << (x % 64);
    std::uint64_t& word = row(y)[x / 64];
    word = dark ? word | bit : word & ~bit;
}

}  // namespace chartd
