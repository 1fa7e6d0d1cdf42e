#pragma once

#include "chartd/picture/Colours.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chartd {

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

// Least contrast ratio between modules and background that the service draws: below it, readers
// in poor light or from screens no longer tell the two apart.
inline constexpr double kMinContrastRatio = 3.0;

// Why a reader could not scan a chart's colours.
struct UnreadableColours {
    enum class Why {
        TransparentModules,  // the modules' alpha is 0: nothing shows
        ModulesNotDarker,    // the modules, as they show, are no darker than the background
        LowContrast,         // darker, but with a contrast ratio below kMinContrastRatio
    };

    ChartColours colours;      // as the request gave them
    Why why = Why::LowContrast;
    double contrastRatio = 1;  // of the colours as they show, 1 to kMinContrastRatio; LowContrast only

    friend bool operator==(const UnreadableColours&, const UnreadableColours&) = default;
};

// Judges the chart's colours as a reader sees them: the modules transparent, not darker than the
// background, or with a contrast ratio below kMinContrastRatio. A background with alpha is judged
// as it shows on white, modules with alpha as they show on that. Nothing when a reader can scan
// them.
std::optional<UnreadableColours> unreadableColours(const ChartColours& colours);

// unreadableColours as /chart says it (chartReason, naming chco and chf), or empty when the colours
// are readable.
std::string unreadableColoursReason(const ChartColours& colours);

}  // namespace chartd
