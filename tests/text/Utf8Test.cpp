#include "Utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf, ConvertsBothWays)
{
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"ASCII", u"hello", "hello"},
        {"two-byte", u"\u00e9", "\xc3\xa9"},
        {"three-byte", u"\u4e2d", "\xe4\xb8\xad"},
        {"surrogate pair", u"\U0001F600", "\xf0\x9f\x98\x80"},
        {"embedded zero", std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
        {"empty", u"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textutil::utf16ToUtf8(c.utf16), c.utf8);
        EXPECT_EQ(textutil::utf8ToUtf16(c.utf8), c.utf16);
    }
}

TEST(Utf, ReplacesWhatIsNotWellFormed)
{
    EXPECT_EQ(textutil::utf16ToUtf8(u"a\xD800z"), "a\xef\xbf\xbdz");        // lone high surrogate
    EXPECT_EQ(textutil::utf16ToUtf8(u"\xDC00"), "\xef\xbf\xbd");            // lone low surrogate

    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xc0\xaf", u"\uFFFD\uFFFD"},
        {"encoded surrogate", "\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"cut short at the end", "x\xe4\xb8", u"x\uFFFD"},
        {"cut short by ASCII", "\xe4\xb8z", u"\uFFFDz"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textutil::utf8ToUtf16(c.utf8), c.utf16);
    }
}

}  // namespace
