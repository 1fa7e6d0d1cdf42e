#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chartd {

// An sRGB colour with straight (not premultiplied) alpha, 8 bits a channel; alpha 0 is fully
// transparent, 255 opaque.
struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 255;

    friend bool operator==(const Rgba&, const Rgba&) = default;
};

// The two colours of a chart: the ground and quiet zone, and the dark modules.
struct ChartColours {
    Rgba background{255, 255, 255, 255};
    Rgba modules{0, 0, 0, 255};

    // Opaque black on opaque white, the colours of a chart that names none.
    bool isDefault() const { return *this == ChartColours{}; }
    // The colours as they show in the picture: the modules laid on the background.
    ChartColours painted() const;
    friend bool operator==(const ChartColours&, const ChartColours&) = default;
};

// Reads RRGGBB or RRGGBBAA, hexadecimal digits in either letter case; alpha FF when left out.
// Returns nothing for anything else.
std::optional<Rgba> parseHexColour(std::string_view text);

// "RRGGBB" in upper-case hexadecimal, followed by "AA" when alpha is below 255.
std::string hexColour(Rgba colour);

// Relative luminance of the colour's RGB (alpha not looked at), 0 for black to 1 for white, as
// the web's contrast guidelines compute it from sRGB.
double relativeLuminance(Rgba colour);

// The contrast ratio of two opaque colours, 1 (none) to 21 (black and white); symmetric.
double contrastRatio(Rgba a, Rgba b);

// `over` laid on `under` (Porter and Duff's "over", channel by channel in sRGB): what shows where
// the two are drawn one on the other. Opaque when either is; fully transparent when both are.
Rgba composite(Rgba over, Rgba under);

// Least contrast ratio between modules and background that the service draws: below it, readers
// in poor light or from screens no longer tell the two apart.
inline constexpr double kMinContrastRatio = 3.0;

// Why a reader could not scan the chart's colours, or empty when it can: the modules transparent,
// not darker than the background, or with a contrast ratio below kMinContrastRatio. A background
// with alpha is judged as it shows on white, modules with alpha as they show on that. The reason
// is one line naming the parameters chco and chf.
std::string unreadableColoursReason(const ChartColours& colours);

}  // namespace chartd
