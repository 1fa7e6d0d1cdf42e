#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace textutil {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// One step through UTF-8 bytes.
struct Utf8Step {
    char32_t value = 0;       // the character; kReplacementCharacter when !valid
    std::size_t length = 0;   // bytes used, at least 1
    bool valid = false;
};

// Reads the sequence that starts at bytes[at] (at < bytes.size()). A well-formed character
// (shortest form, no surrogate, nothing above U+10FFFF) is valid with its own length. Otherwise
// length covers the maximal ill-formed part: the lead byte and the continuation bytes that could
// still have belonged to it, which a decoder replaces by one U+FFFD.
Utf8Step readUtf8(std::string_view bytes, std::size_t at) noexcept;

// Whether the bytes are well-formed UTF-8 in the sense of readUtf8.
bool isValidUtf8(std::string_view bytes) noexcept;

// Appends c (at most U+10FFFF) as UTF-8.
void appendUtf8(std::string& out, char32_t c);

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string utf16ToUtf8(std::u16string_view text);

// UTF-8 to UTF-16; each maximal ill-formed part becomes one U+FFFD.
std::u16string utf8ToUtf16(std::string_view bytes);

}  // namespace textutil
