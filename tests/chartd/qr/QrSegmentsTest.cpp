#include "chartd/qr/QrSegments.h"

#include <gtest/gtest.h>

namespace {

using chartd::SegmentMode;

std::string describe(const std::vector<chartd::Segment>& segments)
{
    std::string text;
    for (const chartd::Segment& s : segments) {
        static const char* kNames[] = {"N", "A", "B", "K"};
        text += kNames[int(s.mode)] + std::to_string(s.length) + " ";
    }
    return text;
}

TEST(QrSegments, PicksTheCheapestModes)
{
    struct Case {
        const char* name;
        std::string payload;
        bool shiftJis;
        int versionClass;
        std::string segments;  // mode letter and byte count of each segment
    };
    const std::vector<Case> cases = {
        {"digits", "0123456789", false, 0, "N10 "},
        {"upper case and digits", "HELLO WORLD 42", false, 0, "A14 "},
        {"lower case", "hello", false, 0, "B5 "},
        {"short digit run stays in byte mode", "abc123def", false, 0, "B9 "},
        {"long digit run gets its own segment", "id=" + std::string(30, '7'), false, 0, "B3 N30 "},
        {"url", "https://example.org/x", false, 0, "B21 "},
        {"utf-8 bytes", "\xC3\xA9t\xC3\xA9", false, 0, "B5 "},
        {"kanji", "\x93\xfa\x96\x7b", true, 0, "K4 "},
        {"kanji next to ascii, even where byte mode is shorter", "\x93\xfa\x96\x7b" "abc", true, 0, "K4 B3 "},
        {"one kanji between ascii", "ab\x93\xfa" "cd", true, 0, "B2 K2 B2 "},
        {"code page 932 extension in byte mode", "\xFB\xFC", true, 0, "B2 "},
        {"half-width katakana", "\xB1\xB2", true, 0, "B2 "},
        {"shift_jis lead byte at the end", "a\x93", true, 0, "B2 "},
        {"kanji bytes without shift_jis", "\x93\xfa", false, 0, "B2 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(describe(chartd::planSegments(c.payload, c.shiftJis, c.versionClass)), c.segments);
    }
}

TEST(QrSegments, SegmentsCoverThePayloadInOrder)
{
    const std::string payload = "ABC" + std::string(20, '1') + "xyz\x93\xfa" + "DEF";
    for (const bool shiftJis : {false, true}) {
        for (int versionClass = 0; versionClass < chartd::kVersionClasses; ++versionClass) {
            std::size_t next = 0;
            const auto segments = chartd::planSegments(payload, shiftJis, versionClass);
            for (std::size_t i = 0; i < segments.size(); ++i) {
                EXPECT_EQ(segments[i].begin, next);
                EXPECT_GT(segments[i].length, 0u);
                if (i > 0) {
                    EXPECT_NE(segments[i].mode, segments[i - 1].mode);
                }
                next += segments[i].length;
            }
            EXPECT_EQ(next, payload.size());
        }
    }
}

}  // namespace
