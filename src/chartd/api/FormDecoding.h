#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chartd {

struct FormField {
    std::string name;
    std::string value;
};

// Splits application/x-www-form-urlencoded text (a URL's query or a POST body) into its fields, in
// order: fields at '&', name and value at the first '='. Names and values are percent-decoded with
// '+' as a space; a field without '=' has an empty value; empty fields ("a=1&&b=2") are skipped.
// Throws BadRequest when a '%' is not followed by two hexadecimal digits.
std::vector<FormField> decodeForm(std::string_view encoded);

// decodeForm, leaving out each field whose name or value holds a malformed escape; `problem` gets
// the reason decodeForm would have thrown, or is left empty when every field was well-formed.
std::vector<FormField> decodeFormSkippingMalformed(std::string_view encoded, std::string& problem);

// Percent-encodes bytes for a name or value: letters, digits and "-._~" stay, every other byte
// becomes %XX. percentDecode gives the bytes back.
std::string percentEncode(std::string_view bytes);

// Percent-decodes one name or value as above. Throws BadRequest on a malformed escape.
std::string percentDecode(std::string_view encoded);

// The value of one hexadecimal digit, either case; -1 for any other character.
int hexDigitValue(char c);

}  // namespace chartd
