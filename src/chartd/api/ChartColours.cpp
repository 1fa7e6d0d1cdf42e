#include "chartd/api/ChartColours.h"

#include "chartd/api/ChartRefusal.h"
#include "chartd/api/FormDecoding.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chartd {
namespace {

double linearChannel(std::uint8_t value)
{
    const double c = value / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

std::optional<Rgba> parseHexColour(std::string_view text)
{
    if (text.size() != 6 && text.size() != 8)
        return std::nullopt;
    std::uint8_t channels[4] = {0, 0, 0, 255};
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        channels[i / 2] = std::uint8_t(high * 16 + low);
    }
    return Rgba{channels[0], channels[1], channels[2], channels[3]};
}

std::string hexColour(Rgba colour)
{
    char text[12];
    if (colour.alpha == 255)
        std::snprintf(text, sizeof text, "%02X%02X%02X", colour.red, colour.green, colour.blue);
    else
        std::snprintf(text, sizeof text, "%02X%02X%02X%02X", colour.red, colour.green, colour.blue, colour.alpha);
    return text;
}

double relativeLuminance(Rgba colour)
{
    return 0.2126 * linearChannel(colour.red) + 0.7152 * linearChannel(colour.green) +
           0.0722 * linearChannel(colour.blue);
}

double contrastRatio(Rgba a, Rgba b)
{
    const double la = relativeLuminance(a);
    const double lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::optional<UnreadableColours> unreadableColours(const ChartColours& colours)
{
    if (colours.modules.alpha == 0)
        return UnreadableColours{colours, UnreadableColours::Why::TransparentModules};
    const Rgba ground = composite(colours.background, Rgba{255, 255, 255, 255});
    const Rgba modules = composite(colours.modules, ground);
    if (relativeLuminance(modules) >= relativeLuminance(ground))
        return UnreadableColours{colours, UnreadableColours::Why::ModulesNotDarker};
    if (const double ratio = contrastRatio(modules, ground); ratio < kMinContrastRatio)
        return UnreadableColours{colours, UnreadableColours::Why::LowContrast, ratio};
    return std::nullopt;
}

std::string unreadableColoursReason(const ChartColours& colours)
{
    const std::optional<UnreadableColours> unreadable = unreadableColours(colours);
    return unreadable ? chartReason(*unreadable) : std::string();
}

}  // namespace chartd
