// The chart's refusals: what each one carries from where it arises, and how /chart words it.
#include "chartd/api/ChartColours.h"
#include "chartd/api/ChartQuery.h"
#include "chartd/api/ChartRefusal.h"
#include "chartd/api/Renderer.h"
#include "chartd/api/TextEncoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using chartd::Charset;
using chartd::ChartColours;
using chartd::EcLevel;
using chartd::RefusalFacts;
using chartd::Rgba;
using chartd::SymbolDoesNotFit;
using chartd::TextTooLong;
using chartd::UnreadableColours;
using chartd::UnwritableCharacter;

constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

chartd::ChartQuery query(std::string text, Charset charset, EcLevel level)
{
    chartd::ChartQuery q;
    q.width = q.height = 200;
    q.text = std::move(text);
    q.charset = charset;
    q.level = level;
    return q;
}

TEST(ChartRefusal, EachCarriesWhatItIsAboutFromWhereItArises)
{
    struct Case {
        const char* name;
        std::function<void()> refuse;  // must throw ChartRefusal
        RefusalFacts facts;
    };
    const std::vector<Case> cases = {
        {"symbol wider than a square picture's side", [] { chartd::layoutChart(20, 30, 21, 4); },
         SymbolDoesNotFit{20, 30, 29}},
        {"the pixel margin counts on both sides", [] { chartd::layoutChart(40, 40, 21, 4, 6); },
         SymbolDoesNotFit{40, 40, 41}},
        {"too many digits at L", [] { chartd::renderChart(query(std::string(7090, '7'), Charset::Utf8, EcLevel::L)); },
         TextTooLong{EcLevel::L, "7089 digits"}},
        {"too many bytes at H", [] { chartd::renderChart(query(std::string(1274, 'x'), Charset::Latin1, EcLevel::H)); },
         TextTooLong{EcLevel::H, "1273 bytes of 8-bit data"}},
        {"a character beyond Latin-1", [] { chartd::payloadBytes("a\xE2\x82\xAC", Charset::Latin1); },
         UnwritableCharacter{0x20AC, Charset::Latin1, false}},
        {"bytes read as Windows-1252", [] { chartd::payloadBytes("\xFA", Charset::ShiftJis); },
         UnwritableCharacter{0xFA, Charset::ShiftJis, true}},
        {"the drawing finds the character too", [] { chartd::renderChart(query("\xC2\xA5", Charset::ShiftJis, EcLevel::L)); },
         UnwritableCharacter{0xA5, Charset::ShiftJis, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.refuse();
            ADD_FAILURE() << "not refused";
        } catch (const chartd::ChartRefusal& refusal) {
            EXPECT_TRUE(refusal.facts() == c.facts) << refusal.what();
            EXPECT_EQ(refusal.what(), chartd::chartReason(c.facts));
        }
    }
}

TEST(ChartRefusal, ColoursAreJudgedAsTheyShow)
{
    struct Case {
        const char* name;
        ChartColours colours;
        std::optional<UnreadableColours> judgement;
    };
    const std::vector<Case> cases = {
        {"black on white", {}, std::nullopt},
        {"transparent modules", {kWhite, {0, 0, 0, 0}}, UnreadableColours{{kWhite, {0, 0, 0, 0}}, UnreadableColours::Why::TransparentModules}},
        {"white on black", {kBlack, kWhite}, UnreadableColours{{kBlack, kWhite}, UnreadableColours::Why::ModulesNotDarker}},
        {"one colour for both", {kWhite, kWhite}, UnreadableColours{{kWhite, kWhite}, UnreadableColours::Why::ModulesNotDarker}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(chartd::unreadableColours(c.colours) == c.judgement);
    }
    const std::optional<UnreadableColours> gray = chartd::unreadableColours({kWhite, {0x95, 0x95, 0x95, 255}});
    ASSERT_TRUE(gray);
    EXPECT_EQ(gray->why, UnreadableColours::Why::LowContrast);
    EXPECT_NEAR(gray->contrastRatio, 2.99, 0.01);
}

// Word for word as /chart has always answered, which its callers and its documentation quote.
TEST(ChartRefusal, ChartWordsNameItsOwnParameters)
{
    struct Case {
        const char* name;
        RefusalFacts facts;
        std::string reason;
    };
    const Rgba gray{0x95, 0x95, 0x95, 255};
    const std::vector<Case> cases = {
        {"does not fit", SymbolDoesNotFit{10, 10, 29},
         "the QR symbol does not fit in chs=10x10: with its margin it needs 29x29 pixels at 1 pixel per module"},
        {"does not fit a wide picture", SymbolDoesNotFit{200, 100, 221},
         "the QR symbol does not fit in chs=200x100: with its margin it needs 221x221 pixels at 1 pixel per module"},
        {"too long", TextTooLong{EcLevel::Q, "2420 characters of 0-9, A-Z, space and $%*+-./:"},
         "text too long for any QR symbol at level Q (at most 2420 characters of 0-9, A-Z, space and $%*+-./:)"},
        {"unwritable character", UnwritableCharacter{0x65E5, Charset::Latin1},
         "character U+65E5 (日) cannot be written in ISO-8859-1"},
        {"unwritable character beyond the first plane", UnwritableCharacter{0x1F600, Charset::ShiftJis},
         "character U+1F600 (😀) cannot be written in Shift_JIS"},
        {"a control character by its code alone", UnwritableCharacter{0x85, Charset::ShiftJis},
         "character U+0085 cannot be written in Shift_JIS"},
        {"read as Windows-1252", UnwritableCharacter{0xFA, Charset::ShiftJis, true},
         "character U+00FA (ú) cannot be written in Shift_JIS (the text's bytes were not UTF-8, so they were read as "
         "Windows-1252; send it as UTF-8)"},
        {"transparent modules", UnreadableColours{{kWhite, {0, 0, 0, 0}}, UnreadableColours::Why::TransparentModules},
         "chco=00000000 makes the modules transparent: a reader sees no symbol"},
        {"modules not darker", UnreadableColours{{kBlack, kWhite}, UnreadableColours::Why::ModulesNotDarker},
         "chco=FFFFFF on chf=bg,s,000000: the modules must be darker than the background for readers to scan them"},
        {"a ratio just below 3:1 is cut, not rounded up",
         UnreadableColours{{kWhite, gray}, UnreadableColours::Why::LowContrast, 2.9999},
         "chco=959595 on chf=bg,s,FFFFFF has a contrast ratio of 2.99:1, below the 3:1 readers need"},
        {"alpha shows in the colours named",
         UnreadableColours{{{0, 0, 0, 0}, {0xAA, 0xAA, 0xAA, 255}}, UnreadableColours::Why::LowContrast, 2.323},
         "chco=AAAAAA on chf=bg,s,00000000 has a contrast ratio of 2.32:1, below the 3:1 readers need"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::chartReason(c.facts), c.reason);
        EXPECT_STREQ(chartd::ChartRefusal(c.facts).what(), c.reason.c_str());
    }
}

}  // namespace
