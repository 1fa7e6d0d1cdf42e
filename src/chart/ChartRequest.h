#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

// Error-correction level letters, by the index of the entry chosen in the level list.
inline constexpr std::array<std::string_view, 4> ECLevels = {"L", "M", "Q", "H"};

// Percent-encodes bytes up to the first zero byte (or the end): letters, digits and
// * @ . _ - $ ! ' ( ) are kept, a space becomes "+", every other byte becomes "%" and two
// upper-case hexadecimal digits. The result is at most three times as long as the input.
std::string PercentEncode(std::string_view bytes);

// The chart request address for these options: base, then
// "/chart?chs=<width>x<height>&cht=qr&chld=<level>|<margin>&choe=<encoding>&chl=<text>".
// Text is sent as UTF-8, percent-encoded; margin and encoding are percent-encoded the same way
// (so a pasted "&" or "#" cannot add a parameter or cut the address; ordinary values pass
// unchanged). A level index outside 0..3 sends "L". base has no trailing "/".
std::string BuildChartUrl(std::string_view base, std::uint16_t width, std::uint16_t height,
                          std::uint8_t levelIndex, std::u16string_view margin,
                          std::u16string_view encoding, std::u16string_view text);

// The chart service's base address: the one this program was built with, unless replaced.
std::string ChartServiceBase();

// Replaces the base address for the rest of the process (tests point it at their own server).
void SetChartServiceBase(std::string base);

// The base address that text names, without trailing "/": an absolute http:// or https:// address
// (the scheme in any case) whose host is a name, an IPv4 address or an IPv6 address in brackets,
// with an optional port from 1 to 65535 and an optional path. Nothing for anything else: another
// scheme, no host, user information, a query or fragment, spaces, control or non-ASCII bytes.
std::optional<std::string> ChartServiceBaseFromText(std::string_view text);

// Applies the value of the GLYPHON_CHART_URL environment variable (value is null when it is not
// set): an address that ChartServiceBaseFromText accepts replaces the base address; an empty or
// absent value changes nothing; any other value changes nothing and writes one line to warnings
// that names the variable and the value (control and non-ASCII bytes escaped as \xHH).
void ApplyChartServiceOverride(const char* value, std::ostream& warnings);
