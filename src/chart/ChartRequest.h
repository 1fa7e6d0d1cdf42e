#pragma once

#include <array>
#include <cstdint>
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
