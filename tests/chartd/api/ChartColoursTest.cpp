// Chart colours: reading them, and judging whether a reader can still tell modules from ground.
#include "chartd/api/ChartColours.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using chartd::ChartColours;
using chartd::Rgba;

TEST(ChartColours, HexColoursReadSixOrEightDigitsInEitherCase)
{
    struct Case {
        const char* name;
        std::string text;
        std::optional<Rgba> colour;
    };
    const std::vector<Case> cases = {
        {"six digits are opaque", "1A2b3C", Rgba{0x1A, 0x2B, 0x3C, 0xFF}},
        {"eight digits carry alpha", "ffffff00", Rgba{0xFF, 0xFF, 0xFF, 0x00}},
        {"half alpha", "00000080", Rgba{0, 0, 0, 0x80}},
        {"three digits", "FFF", std::nullopt},
        {"seven digits", "FFFFFF0", std::nullopt},
        {"nine digits", "FFFFFF000", std::nullopt},
        {"not hexadecimal", "GGGGGG", std::nullopt},
        {"hash sign", "#FFFFF", std::nullopt},
        {"empty", "", std::nullopt},
        {"sign", "+FFFFF", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::parseHexColour(c.text), c.colour);
        if (c.colour) {
            EXPECT_EQ(chartd::parseHexColour(chartd::hexColour(*c.colour)), c.colour) << "written back the same";
        }
    }
}

TEST(ChartColours, ContrastRatiosMatchTheWebsPublishedFigures)
{
    // Figures that contrast checkers publish: black on white 21:1, #767676 on white 4.54:1 (the
    // lightest gray that passes 4.5:1), #777777 4.48:1, a colour against itself 1:1.
    struct Case {
        const char* name;
        Rgba a, b;
        double ratio;
    };
    const Rgba white{255, 255, 255, 255};
    const std::vector<Case> cases = {
        {"black on white", {0, 0, 0, 255}, white, 21.0},
        {"767676 on white", {0x76, 0x76, 0x76, 255}, white, 4.54},
        {"777777 on white", {0x77, 0x77, 0x77, 255}, white, 4.48},
        {"the same colour", {0x12, 0x34, 0x56, 255}, {0x12, 0x34, 0x56, 255}, 1.0},
        {"pure red on white", {255, 0, 0, 255}, white, 4.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(chartd::contrastRatio(c.a, c.b), c.ratio, 0.005);
        EXPECT_DOUBLE_EQ(chartd::contrastRatio(c.a, c.b), chartd::contrastRatio(c.b, c.a));
    }
}

TEST(ChartColours, CompositeLaysOneColourOnAnother)
{
    struct Case {
        const char* name;
        Rgba over, under, result;
    };
    const std::vector<Case> cases = {
        {"opaque hides what is under", {10, 20, 30, 255}, {200, 200, 200, 255}, {10, 20, 30, 255}},
        {"transparent shows it", {10, 20, 30, 0}, {200, 100, 50, 255}, {200, 100, 50, 255}},
        {"half black on white is mid gray", {0, 0, 0, 128}, {255, 255, 255, 255}, {127, 127, 127, 255}},
        {"on nothing the colour stays", {0, 0, 255, 128}, {0, 0, 0, 0}, {0, 0, 255, 128}},
        {"nothing on nothing", {1, 2, 3, 0}, {4, 5, 6, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::composite(c.over, c.under), c.result);
    }
}

TEST(ChartColours, UnreadablePairsAreRefusedWithTheirReason)
{
    struct Case {
        const char* name;
        ChartColours colours;
        std::string reason;  // part of it; empty: readable
    };
    const Rgba white{255, 255, 255, 255};
    const std::vector<Case> cases = {
        {"the default", {}, ""},
        {"gray just above 3:1", {white, {0x94, 0x94, 0x94, 255}}, ""},
        {"gray just below 3:1", {white, {0x95, 0x95, 0x95, 255}}, "contrast ratio of 2.99:1, below the 3:1"},
        {"teal on cream just above 3:1", {{0xFF, 0xF8, 0xE0, 255}, {0x30, 0xA0, 0x90, 255}}, ""},
        {"teal on cream just below 3:1", {{0xFF, 0xF8, 0xE0, 255}, {0x30, 0xA1, 0x90, 255}}, "contrast ratio of 2.98:1"},
        {"light on dark", {{0, 0, 0, 255}, white}, "modules must be darker than the background"},
        {"one colour for both", {{0x40, 0x40, 0x40, 255}, {0x40, 0x40, 0x40, 255}}, "must be darker"},
        {"transparent modules", {white, {0, 0, 0, 0}}, "chco=00000000 makes the modules transparent"},
        {"transparent ground is white", {{0, 0, 0, 0}, {0x94, 0x94, 0x94, 255}}, ""},
        {"light modules on transparent ground", {{0, 0, 0, 0}, {0xAA, 0xAA, 0xAA, 255}}, "on chf=bg,s,00000000 has"},
        {"half-transparent black on white", {white, {0, 0, 0, 0x80}}, ""},
        {"faint modules", {white, {0, 0, 0, 0x40}}, "chco=00000040 on chf=bg,s,FFFFFF has a contrast ratio of 1."},
        {"half-transparent dark ground behind black", {{0, 0, 0, 0x80}, {0, 0, 0, 255}}, ""},
        {"dark ground, even half-transparent", {{0, 0, 0, 0xC0}, {0x30, 0x30, 0x30, 255}}, "contrast ratio"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string reason = chartd::unreadableColoursReason(c.colours);
        if (c.reason.empty()) {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos);
        }
    }
}

}  // namespace
