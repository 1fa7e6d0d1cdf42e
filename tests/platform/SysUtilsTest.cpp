/*
 * Table-driven tests pin down how StrToInt reads UTF-16 text as a 32-bit signed integer. It takes
 * decimal or hex with an optional sign, where hex is marked by $, x, X, 0x or 0X. It refuses
 * everything else by throwing EConvertError, whose message quotes the text. Trim is tested on its
 * own and then in front of StrToInt. Trim is what lets padded input such as " 7 " convert, since
 * StrToInt alone refuses it.
 */
#include "SysUtils.h"

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Exception.h"

namespace {

// One row of the table: a label for the failure trace, the input text, and the expected result.
struct ConversionCase {
    const char* name;
    std::u16string text;
    std::optional<std::int32_t> value;  // nullopt: refused
};

// Hex entries keep only the low 32 bits and reinterpret them as signed. So "$1FFFFFFFF" gives all
// ones, which is -1, and "-$FFFFFFFF" negates -1 to 1. Decimal entries instead must fit the int32
// range.
const ConversionCase kConversions[] = {
    {"zero", u"0", 0},
    {"decimal", u"150", 150},
    {"leading zeros", u"000150", 150},
    {"plus sign", u"+5", 5},
    {"minus one", u"-1", -1},
    {"largest", u"2147483647", 2147483647},
    {"smallest", u"-2147483648", INT32_MIN},
    {"dollar hex", u"$96", 150},
    {"x hex", u"x1F", 31},
    {"upper X hex", u"X1f", 31},
    {"0x hex", u"0x1f", 31},
    {"0X hex mixed case", u"0X1f", 31},
    {"signed hex", u"-$10", -16},
    {"hex all ones is -1", u"$FFFFFFFF", -1},
    {"hex top bit", u"$80000000", INT32_MIN},
    {"hex keeps the low 32 bits", u"$1FFFFFFFF", -1},
    {"negated hex wraps", u"-$FFFFFFFF", 1},
    {"empty", u"", std::nullopt},
    {"minus alone", u"-", std::nullopt},
    {"plus alone", u"+", std::nullopt},
    {"dollar alone", u"$", std::nullopt},
    {"x alone", u"x", std::nullopt},
    {"0x alone", u"0x", std::nullopt},
    {"signed prefix alone", u"-0x", std::nullopt},
    {"letters", u"abc", std::nullopt},
    {"one past the largest", u"2147483648", std::nullopt},
    {"one below the smallest", u"-2147483649", std::nullopt},
    {"far too long", u"99999999999999999999", std::nullopt},
    {"spaces around", u" 7 ", std::nullopt},
    {"inner space", u"1 2", std::nullopt},
    {"two signs", u"+-5", std::nullopt},
    {"sign after dollar", u"$-5", std::nullopt},
    {"hex digit in decimal", u"1F", std::nullopt},
    {"bad hex digit", u"$1G", std::nullopt},
    {"00x is not a prefix", u"00x1", std::nullopt},
    {"decimal point", u"1.5", std::nullopt},
    {"fullwidth digit", u"\uFF17", std::nullopt},
    {"trailing line break", u"7\r\n", std::nullopt},
};

TEST(StrToInt, AcceptsAndRefusesAsTheTableSays)
{
    for (const auto& c : kConversions) {
        // Tags each failure with the case label, since the loop runs every case inside a single
        // test.
        SCOPED_TRACE(c.name);
        if (c.value) {
            EXPECT_EQ(StrToInt(c.text), *c.value);
        } else {
            // The expected exception type is EConvertError. A different exception would fail the
            // case instead of passing.
            EXPECT_THROW(StrToInt(c.text), EConvertError);
        }
    }
}

// The text sits between two apostrophes on each side. Non-ASCII input shows up in the message as
// its UTF-8 bytes, not as UTF-16.
TEST(StrToInt, RefusalNamesTheTextBetweenDoubledApostrophes)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::string message;
    };
    const Case cases[] = {
        {"empty", u"", "'''' is not a valid integer value"},
        {"letters", u"abc", "''abc'' is not a valid integer value"},
        {"untrimmed", u" 7 ", "'' 7 '' is not a valid integer value"},
        {"non-ASCII as UTF-8", u"\u00e9\u4e2d", "''\xc3\xa9\xe4\xb8\xad'' is not a valid integer value"},
        {"out of range", u"2147483648", "''2147483648'' is not a valid integer value"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            StrToInt(c.text);
            // Reached only when StrToInt returns normally, which is a failure for every row of
            // this table.
            ADD_FAILURE() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.message(), c.message);
            // what() must return the same text as message(), so code that only sees std::exception
            // gets the full message.
            EXPECT_STREQ(e.what(), c.message.c_str());
        }
    }
}

TEST(StrToInt, ConversionErrorIsTheGeneralErrorClass)
{
    // EXPECT_THROW with the base type passes only because EConvertError derives from Exception, so
    // handlers for Exception also catch conversion errors.
    EXPECT_THROW(StrToInt(u"-"), Exception);
}

// Only leading and trailing characters up to the space character are stripped. The no-break space
// U+00A0 lies above that and stays, and inner spaces are kept.
TEST(Trim, RemovesSpacesAndControlCharactersAtBothEndsOnly)
{
    struct Case {
        const char* name;
        std::u16string text;
        std::u16string trimmed;
    };
    const Case cases[] = {
        {"nothing to trim", u"150", u"150"},
        {"spaces", u" 7 ", u"7"},
        {"tabs and line breaks", u"\t\r\n 42\r\n", u"42"},
        {"inner space kept", u" 1 2 ", u"1 2"},
        {"only blanks", u" \t\x01 ", u""},
        {"empty", u"", u""},
        {"no-break space is not trimmed", u"\u00a07", u"\u00a07"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Trim(c.text), c.trimmed);
    }
}

// Trim removes the tab and line break that StrToInt would refuse. "$96" then converts as hex 0x96,
// which is 150.
TEST(Trim, ThenStrToIntAcceptsPaddedNumbers)
{
    EXPECT_EQ(StrToInt(Trim(u" 7 ")), 7);
    EXPECT_EQ(StrToInt(Trim(u"\t$96\r\n")), 150);
}

}  // namespace
