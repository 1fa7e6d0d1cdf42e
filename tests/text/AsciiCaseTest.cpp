#include "AsciiCase.h"

#include <gtest/gtest.h>

namespace {

TEST(AsciiCase, ComparesLettersWithoutTheirCaseAndEverythingElseExactly)
{
    struct Case {
        const char* name;
        std::string_view a;
        std::string_view b;
        bool equal;
    };
    const Case cases[] = {
        {"same", "text/plain", "text/plain", true},
        {"mixed case", "Application/X-WWW-Form-URLEncoded", "application/x-www-form-urlencoded", true},
        {"empty", "", "", true},
        {"prefix only", "text/plain", "text/plai", false},
        {"neighbours of the letters", "@[`{", "`{@[", false},
        {"latin-1 capital is not folded", "\xC9", "\xE9", false},
        {"utf-8 is compared byte for byte", "caf\xC3\xA9", "CAF\xC3\xA9", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textutil::equalsIgnoringAsciiCase(c.a, c.b), c.equal);
        EXPECT_EQ(textutil::equalsIgnoringAsciiCase(c.b, c.a), c.equal);
    }
}

}  // namespace
