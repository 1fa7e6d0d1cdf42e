// Our mask choice and remasking against libqrencode's own masked symbols and a plain penalty count.
#include "QrMasking.h"
#include "QrencodeHandles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using chartd::QrCodePtr;
using chartd::QrInputPtr;

QrCodePtr encode(const std::string& text, QRecLevel level, int mask)
{
    QrInputPtr input(QRinput_new2(0, level));
    QRinput_append(input.get(), QR_MODE_8, int(text.size()), reinterpret_cast<const unsigned char*>(text.data()));
    return QrCodePtr(QRcode_encodeMask(input.get(), mask));
}

// The four penalty rules counted one module at a time: runs of five or more, 2x2 blocks, the
// finder-like 1:1:3:1:1 pattern beside four light modules (the quiet zone light), and 10 points for
// every full 5 % the dark share lies away from half.
int referencePenalty(const std::vector<int>& dark, int size)
{
    auto at = [&](int x, int y) { return dark[std::size_t(y * size + x)]; };
    int score = 0;
    for (int pass = 0; pass < 2; ++pass) {
        for (int a = 0; a < size; ++a) {
            std::vector<int> line(std::size_t(size + 8), 0);
            for (int b = 0; b < size; ++b)
                line[std::size_t(b + 4)] = pass == 0 ? at(b, a) : at(a, b);
            for (int b = 0; b < size;) {
                int run = 1;
                while (b + run < size && line[std::size_t(b + run + 4)] == line[std::size_t(b + 4)])
                    ++run;
                if (run >= 5)
                    score += 3 + run - 5;
                b += run;
            }
            static const int kForward[] = {1, 0, 1, 1, 1, 0, 1, 0, 0, 0, 0};
            for (int start = 0; start + 11 <= size + 8; ++start) {
                bool forward = true;
                bool backward = true;
                for (int k = 0; k < 11; ++k) {
                    forward = forward && line[std::size_t(start + k)] == kForward[k];
                    backward = backward && line[std::size_t(start + k)] == kForward[10 - k];
                }
                score += 40 * (int(forward) + int(backward));
            }
        }
    }
    for (int y = 0; y + 1 < size; ++y) {
        for (int x = 0; x + 1 < size; ++x) {
            const int c = at(x, y);
            if (at(x + 1, y) == c && at(x, y + 1) == c && at(x + 1, y + 1) == c)
                score += 3;
        }
    }
    int darkCount = 0;
    for (const int d : dark)
        darkCount += d;
    const int total = size * size;
    return score + 10 * (std::abs(darkCount * 20 - total * 10) / total);
}

struct Symbol {
    const char* name;
    int version;  // of the smallest symbol that holds the text in byte mode
    std::string text;
    QRecLevel level;
    chartd::EcLevel ourLevel;
};

// length bytes of any value, drawn from a fixed seed.
std::string randomBytes(std::size_t length, std::uint32_t seed)
{
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

std::vector<Symbol> symbols()
{
    return {
        {"version 1 L", 1, "hello", QR_ECLEVEL_L, chartd::EcLevel::L},
        {"version 3 M", 3, std::string(30, 'm') + "0123", QR_ECLEVEL_M, chartd::EcLevel::M},
        {"version 7 Q with version information", 7, std::string(80, 'q'), QR_ECLEVEL_Q, chartd::EcLevel::Q},
        {"version 9 H, widest single word", 9, std::string(90, 'h'), QR_ECLEVEL_H, chartd::EcLevel::H},
        {"version 10 L, first three-word line", 10, std::string(240, 'x'), QR_ECLEVEL_L, chartd::EcLevel::L},
        {"version 27 M", 27, std::string(1100, 'y'), QR_ECLEVEL_M, chartd::EcLevel::M},
        {"version 40 L", 40, std::string(2900, 'z'), QR_ECLEVEL_L, chartd::EcLevel::L},
        {"version 2 M, random bytes", 2, randomBytes(20, 1), QR_ECLEVEL_M, chartd::EcLevel::M},
        {"version 6 L, random bytes", 6, randomBytes(130, 2), QR_ECLEVEL_L, chartd::EcLevel::L},
        {"version 8 H, random bytes", 8, randomBytes(80, 3), QR_ECLEVEL_H, chartd::EcLevel::H},
        {"version 14 Q, random bytes", 14, randomBytes(250, 4), QR_ECLEVEL_Q, chartd::EcLevel::Q},
        {"version 21 L, random bytes", 21, randomBytes(900, 5), QR_ECLEVEL_L, chartd::EcLevel::L},
        {"version 30 H, random bytes", 30, randomBytes(700, 6), QR_ECLEVEL_H, chartd::EcLevel::H},
    };
}

TEST(QrMasking, RemaskingGivesLibqrencodesSymbolForEveryMask)
{
    for (const Symbol& s : symbols()) {
        SCOPED_TRACE(s.name);
        const QrCodePtr base = encode(s.text, s.level, 0);
        ASSERT_TRUE(base);
        ASSERT_EQ(base->version, s.version);
        const int size = base->width;
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE(mask);
            const QrCodePtr expected = encode(s.text, s.level, mask);
            ASSERT_TRUE(expected);
            const std::vector<std::uint8_t> ours = chartd::remask(base->data, base->version, size, mask, s.ourLevel);
            ASSERT_EQ(ours.size(), std::size_t(size * size));
            int differences = 0;
            for (std::size_t i = 0; i < ours.size(); ++i)
                differences += ours[i] != (expected->data[i] & 1);
            EXPECT_EQ(differences, 0);
        }
    }
}

// The candidates are libqrencode's own symbols for each mask, scored by the plain count above.
// chartd scores every candidate with the format information of mask 0, which libqrencode wrote
// into the symbol it starts from, where the standard scores each with its own; the two choices
// differ for about a third of all symbols. This reference does what chartd does: every module
// outside the data area as in mask 0's symbol, the data modules as libqrencode masked them.
TEST(QrMasking, ChoosesTheMaskWithTheLowestPenaltyScoredWithMaskZerosFormatInformation)
{
    for (const Symbol& s : symbols()) {
        SCOPED_TRACE(s.name);
        const QrCodePtr base = encode(s.text, s.level, 0);
        ASSERT_TRUE(base);
        ASSERT_EQ(base->version, s.version);
        const int size = base->width;
        int best = -1;
        int bestScore = 0;
        for (int mask = 0; mask < 8; ++mask) {
            const QrCodePtr masked = encode(s.text, s.level, mask);
            ASSERT_TRUE(masked);
            ASSERT_EQ(masked->width, size);
            std::vector<int> dark(std::size_t(size * size));
            for (std::size_t i = 0; i < dark.size(); ++i) {
                const bool data = (base->data[i] & 0x80) == 0;
                dark[i] = (data ? masked->data[i] : base->data[i]) & 1;
            }
            const int score = referencePenalty(dark, size);
            if (best < 0 || score < bestScore) {
                best = mask;
                bestScore = score;
            }
        }
        EXPECT_EQ(chartd::chooseMask(base->data, base->version, size), best);
    }
}

}  // namespace
