// Our mask choice and remasking against libqrencode's own masked symbols and a plain penalty count.
#include "QrMasking.h"
#include "QrencodeHandles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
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

bool flips(int mask, int i, int j)
{
    switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i + j) % 2 + (i * j) % 3) % 2 == 0;
    }
}

// The penalty rules counted one module at a time.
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
    std::string text;
    QRecLevel level;
    chartd::EcLevel ourLevel;
};

std::vector<Symbol> symbols()
{
    return {
        {"version 1 L", "hello", QR_ECLEVEL_L, chartd::EcLevel::L},
        {"version 3 M", std::string(40, 'm') + "0123", QR_ECLEVEL_M, chartd::EcLevel::M},
        {"version 7 Q with version information", std::string(70, 'q'), QR_ECLEVEL_Q, chartd::EcLevel::Q},
        {"version 9 H, widest single word", std::string(90, 'h'), QR_ECLEVEL_H, chartd::EcLevel::H},
        {"version 10 L, first three-word line", std::string(230, 'x'), QR_ECLEVEL_L, chartd::EcLevel::L},
        {"version 27 M", std::string(900, 'y'), QR_ECLEVEL_M, chartd::EcLevel::M},
        {"version 40 L", std::string(2900, 'z'), QR_ECLEVEL_L, chartd::EcLevel::L},
    };
}

TEST(QrMasking, RemaskingGivesLibqrencodesSymbolForEveryMask)
{
    for (const Symbol& s : symbols()) {
        SCOPED_TRACE(s.name);
        const QrCodePtr base = encode(s.text, s.level, 0);
        ASSERT_TRUE(base);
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

TEST(QrMasking, ChoosesTheMaskWithTheLowestPenalty)
{
    for (const Symbol& s : symbols()) {
        SCOPED_TRACE(s.name);
        const QrCodePtr base = encode(s.text, s.level, 0);
        ASSERT_TRUE(base);
        const int size = base->width;
        int best = -1;
        int bestScore = 0;
        for (int mask = 0; mask < 8; ++mask) {
            // What the chooser sees: mask 0's symbol with the data modules flipped to this mask.
            std::vector<int> dark(std::size_t(size * size));
            for (int y = 0; y < size; ++y) {
                for (int x = 0; x < size; ++x) {
                    const std::uint8_t module = base->data[y * size + x];
                    const bool data = (module & 0x80) == 0;
                    dark[std::size_t(y * size + x)] = (module & 1) ^ int(data && (flips(0, y, x) != flips(mask, y, x)));
                }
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
