#include "chartd/api/BadRequest.h"
#include "chartd/api/Cp932Table.h"
#include "chartd/api/TextEncoding.h"
#include "chartd/qr/QrSegments.h"

#include <gtest/gtest.h>

namespace {

using chartd::Charset;

TEST(TextEncoding, ValidUtf8IsReadAsUtf8AndAnythingElseAsWindows1252)
{
    struct Case {
        const char* name;
        std::string bytes;
        std::u32string text;
    };
    const std::vector<Case> cases = {
        {"ascii", "abc", U"abc"},
        {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", U"é€😀"},
        {"nul is a character", std::string("a\0b", 3), std::u32string(U"a\0b", 3)},
        {"latin-1 byte", "caf\xE9", U"café"},
        {"windows-1252 punctuation", "\x93quoted\x94 \x80", U"\u201Cquoted\u201D \u20AC"},
        {"undefined 1252 bytes stay C1 controls", "\x81\x8D\x8F\x90\x9D", U"\u0081\u008D\u008F\u0090\u009D"},
        {"overlong slash", "\xC0\xAF", U"\u00C0\u00AF"},
        {"surrogate", "\xED\xA0\x80", U"\u00ED\u00A0\u20AC"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", U"\u00F4\u0090\u20AC\u20AC"},
        {"truncated sequence", "ok\xE2\x82", U"ok\u00E2\u201A"},
        {"one bad byte spoils the lot", "\xC3\xA9\xFF", U"\u00C3\u00A9\u00FF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chartd::decodeRequestText(c.bytes), c.text);
    }
}

TEST(TextEncoding, EachCharsetWritesItsBytesOrNamesTheFirstCharacterItLacks)
{
    struct Case {
        const char* name;
        std::string request;  // bytes as they arrive in chl
        Charset charset;
        std::string bytes;    // expected payload; empty when refused
        std::string reason;   // part of the refusal
    };
    const std::vector<Case> cases = {
        {"utf-8 passes through", "\xE6\x97\xA5\xE6\x9C\xAC", Charset::Utf8, "\xE6\x97\xA5\xE6\x9C\xAC", {}},
        {"1252 becomes utf-8", "\xE9\x80", Charset::Utf8, "\xC3\xA9\xE2\x82\xAC", {}},
        {"latin-1 from utf-8", "\xC3\xA9\xC2\xBD", Charset::Latin1, "\xE9\xBD", {}},
        {"latin-1 from latin-1 bytes", "\xE9", Charset::Latin1, "\xE9", {}},
        {"latin-1 lacks the euro", "a\xE2\x82\xAC", Charset::Latin1, {}, "character U+20AC (€) cannot be written in ISO-8859-1"},
        {"shift_jis kanji and kana", "\xE6\x97\xA5\xE3\x81\x82", Charset::ShiftJis, "\x93\xfa\x82\xa0", {}},
        {"shift_jis half-width katakana", "\xEF\xBD\xB1", Charset::ShiftJis, "\xB1", {}},
        {"shift_jis ascii", "A-1", Charset::ShiftJis, "A-1", {}},
        {"shift_jis fullwidth tilde", "\xEF\xBD\x9E", Charset::ShiftJis, "\x81\x60", {}},
        {"shift_jis wave dash", "\xE3\x80\x9C", Charset::ShiftJis, "\x81\x60", {}},
        {"shift_jis ibm extension", "\xE9\xAB\x99", Charset::ShiftJis, "\xFB\xFC", {}},
        {"shift_jis lacks the yen sign", "\xC2\xA5", Charset::ShiftJis, {}, "character U+00A5 (¥) cannot be written in Shift_JIS"},
        {"shift_jis lacks hangul", "a\xED\x95\x9C", Charset::ShiftJis, {}, "character U+D55C (한) cannot be written in Shift_JIS"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reason.empty()) {
            EXPECT_EQ(chartd::payloadBytes(c.request, c.charset), c.bytes);
        } else {
            try {
                chartd::payloadBytes(c.request, c.charset);
                ADD_FAILURE() << "accepted";
            } catch (const chartd::BadRequest& error) {
                EXPECT_EQ(std::string(error.what()), c.reason);
            }
        }
    }
}

TEST(TextEncoding, EveryCodePage932CodeOfTheTableReadsBack)
{
    // Each two-byte code the table hands out must be a well-formed Shift_JIS code, and only codes
    // in the QR kanji range count as kanji.
    int kanji = 0;
    int mapped = 0;
    for (char32_t c = 0x80; c <= 0xFFFF; ++c) {
        const std::optional<std::uint16_t> code = chartd::cp932Code(c);
        if (!code)
            continue;
        ++mapped;
        if (*code <= 0xFF)
            continue;
        const unsigned lead = *code >> 8;
        const unsigned trail = *code & 0xFF;
        ASSERT_TRUE((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) << std::hex << unsigned(c);
        ASSERT_TRUE(trail >= 0x40 && trail <= 0xFC && trail != 0x7F) << std::hex << unsigned(c);
        if (chartd::isQrKanji(*code))
            ++kanji;
    }
    // JIS X 0208 alone has 6,879 characters; code page 932 adds the NEC and IBM extensions.
    EXPECT_GT(mapped, 7000);
    EXPECT_GT(kanji, 6800);
    EXPECT_FALSE(chartd::isQrKanji(0xFBFC)) << "IBM extensions lie beyond the QR kanji range";
    EXPECT_TRUE(chartd::isQrKanji(0x8140));
    EXPECT_TRUE(chartd::isQrKanji(0xEBBF));
}

}  // namespace
