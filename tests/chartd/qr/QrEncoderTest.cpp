// chartd's QR symbols, module for module, against libqrcodegen's from the same segments.
#include "chartd/qr/QrEncoder.h"
#include "chartd/qr/QrError.h"
#include "QrReference.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using chartd::Charset;
using chartd::EcLevel;
using chartd::test::CorpusCase;

int differingModules(const chartd::QrSymbol& ours, const chartd::test::ReferenceSymbol& reference)
{
    int differences = 0;
    for (int y = 0; y < ours.size(); ++y) {
        for (int x = 0; x < ours.size(); ++x)
            differences += ours.dark(x, y) != reference.at(x, y);
    }
    return differences;
}

// Data bits, terminator and padding, error correction blocks and their interleaving, placement,
// every mask, format and version information: all of it shows in the modules.
TEST(QrEncoder, EverySymbolIsTheReferenceEncodersWithEachMask)
{
    for (const CorpusCase& c : chartd::test::versionCorpus()) {
        SCOPED_TRACE(c.name);
        for (int mask = 0; mask < 8; ++mask) {
            SCOPED_TRACE(mask);
            const auto reference = chartd::test::referenceSymbol(c.payload, c.charset, c.level, mask);
            ASSERT_TRUE(reference);
            const chartd::QrSymbol ours = chartd::encodeQr(c.payload, c.charset, c.level, mask);
            ASSERT_EQ(ours.version(), c.version);
            ASSERT_EQ(ours.size(), reference->size);
            EXPECT_EQ(differingModules(ours, *reference), 0);
        }
    }
}

TEST(QrEncoder, RefusesWhatNoVersionHoldsAtTheLevel)
{
    struct Case {
        const char* name;
        std::string payload;
        Charset charset;
        EcLevel level;
        bool fits;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"most bytes at L", std::string(2953, 'x'), Charset::Latin1, EcLevel::L, true, ""},
        {"one byte more at L", std::string(2954, 'x'), Charset::Latin1, EcLevel::L, false,
         "text too long for any QR symbol at level L (at most 2953 bytes of 8-bit data)"},
        {"most bytes at H", std::string(1273, 'x'), Charset::Latin1, EcLevel::H, true, ""},
        {"one byte more at H", std::string(1274, 'x'), Charset::Latin1, EcLevel::H, false,
         "text too long for any QR symbol at level H (at most 1273 bytes of 8-bit data)"},
        {"most digits at L", std::string(7089, '7'), Charset::Utf8, EcLevel::L, true, ""},
        {"one digit more at L", std::string(7090, '7'), Charset::Utf8, EcLevel::L, false,
         "text too long for any QR symbol at level L (at most 7089 digits)"},
        {"one alphanumeric more at Q", std::string(2421, 'A'), Charset::Utf8, EcLevel::Q, false,
         "text too long for any QR symbol at level Q (at most 2420 characters of 0-9, A-Z, space and $%*+-./:)"},
        {"one kanji more at M", [] { std::string s; for (int i = 0; i < 1436; ++i) s += "\x93\xFA"; return s; }(),
         Charset::ShiftJis, EcLevel::M, false, "text too long for any QR symbol at level M (at most 1435 kanji)"},
        {"the ECI designator takes room", std::string(2953, '\xE9'), Charset::Utf8, EcLevel::L, false,
         "text too long for any QR symbol at level L (at most 2953 bytes of 8-bit data)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.fits) {
            EXPECT_EQ(chartd::encodeQr(c.payload, c.charset, c.level).version(), 40);
            continue;
        }
        try {
            chartd::encodeQr(c.payload, c.charset, c.level);
            ADD_FAILURE() << "accepted";
        } catch (const chartd::QrError& e) {
            EXPECT_EQ(e.kind(), chartd::QrError::Kind::DoesNotFit);
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

}  // namespace
