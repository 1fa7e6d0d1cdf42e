#include "chartd/qr/ReedSolomon.h"

#include <array>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace chartd {
namespace {

constexpr int kMaxDegree = 30;
constexpr int kRegister = 32;  // the remainder register, padded for whole vector operations

struct Field {
    std::array<std::uint8_t, 512> exp{};
    std::array<int, 256> log{};

    Field()
    {
        int value = 1;
        for (int i = 0; i < 255; ++i) {
            exp[std::size_t(i)] = std::uint8_t(value);
            exp[std::size_t(i + 255)] = std::uint8_t(value);
            log[std::size_t(value)] = i;
            value <<= 1;
            if (value & 0x100)
                value ^= 0x11D;
        }
    }

    std::uint8_t multiply(std::uint8_t a, std::uint8_t b) const
    {
        if (a == 0 || b == 0)
            return 0;
        return exp[std::size_t(log[a] + log[b])];
    }
};

const Field& field()
{
    static const Field instance;
    return instance;
}

// For one degree: row f holds the generator's coefficients (highest power first, the leading 1
// left out) times f, then zeros up to the register's width, as four words with the first
// coefficient in the lowest byte of the first word.
using ProductTable = std::array<std::array<std::uint64_t, kRegister / 8>, 256>;

std::unique_ptr<ProductTable> buildTable(int degree)
{
    const Field& gf = field();
    // coefficients[k] is the coefficient of x^k.
    std::array<std::uint8_t, kMaxDegree + 1> coefficients{};
    coefficients[0] = 1;
    for (int i = 0; i < degree; ++i) {
        const std::uint8_t root = gf.exp[std::size_t(i)];
        for (int k = i + 1; k >= 1; --k)
            coefficients[std::size_t(k)] = std::uint8_t(coefficients[std::size_t(k - 1)] ^ gf.multiply(coefficients[std::size_t(k)], root));
        coefficients[0] = gf.multiply(coefficients[0], root);
    }
    auto table = std::make_unique<ProductTable>();
    for (int f = 0; f < 256; ++f) {
        for (int j = 0; j < degree; ++j) {
            const std::uint64_t product = gf.multiply(coefficients[std::size_t(degree - 1 - j)], std::uint8_t(f));
            (*table)[std::size_t(f)][std::size_t(j / 8)] |= product << (8 * (j % 8));
        }
    }
    return table;
}

const ProductTable& tableFor(int degree)
{
    static std::array<std::once_flag, kMaxDegree + 1> once;
    static std::array<std::unique_ptr<ProductTable>, kMaxDegree + 1> tables;
    std::call_once(once[std::size_t(degree)], [degree] { tables[std::size_t(degree)] = buildTable(degree); });
    return *tables[std::size_t(degree)];
}

}  // namespace

void reedSolomonRemainder(const std::uint8_t* data, int length, int degree, std::uint8_t* ecc)
{
    if (degree < 1 || degree > kMaxDegree)
        throw std::invalid_argument("reedSolomonRemainder: the degree must be 1 to 30");
    const ProductTable& table = tableFor(degree);
    // The remainder register in four words, byte j of the remainder in byte j % 8 of word j / 8;
    // it moves down a byte per data byte, and the bytes past the degree stay 0.
    std::uint64_t r0 = 0;
    std::uint64_t r1 = 0;
    std::uint64_t r2 = 0;
    std::uint64_t r3 = 0;
    for (int i = 0; i < length; ++i) {
        const auto& product = table[std::uint8_t(data[i] ^ r0)];
        r0 = (r0 >> 8 | r1 << 56) ^ product[0];
        r1 = (r1 >> 8 | r2 << 56) ^ product[1];
        r2 = (r2 >> 8 | r3 << 56) ^ product[2];
        r3 = (r3 >> 8) ^ product[3];
    }
    const std::uint64_t words[] = {r0, r1, r2, r3};
    for (int j = 0; j < degree; ++j)
        ecc[j] = std::uint8_t(words[j / 8] >> (8 * (j % 8)));
}

}  // namespace chartd
