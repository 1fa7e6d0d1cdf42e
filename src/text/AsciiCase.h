#pragma once

#include <cstddef>
#include <string_view>

namespace textutil {

// The letter in lower case when c is an ASCII capital; every other byte unchanged, whatever
// the locale says.
constexpr char toLowerAscii(char c) noexcept
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether a and b are the same text when ASCII letters are compared without their case, as
// HTTP compares header names, tokens and media types. Bytes of 128 and above must match exactly.
constexpr bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (toLowerAscii(a[i]) != toLowerAscii(b[i]))
            return false;
    }
    return true;
}

}  // namespace textutil
