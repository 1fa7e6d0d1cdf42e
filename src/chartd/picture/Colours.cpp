#include "chartd/picture/Colours.h"

namespace chartd {

Rgba composite(Rgba over, Rgba under)
{
    // Porter and Duff's "over" with straight alpha, in units of 1/255.
    const int alpha = over.alpha * 255 + under.alpha * (255 - over.alpha);  // 255ths of 255ths
    if (alpha == 0)
        return Rgba{0, 0, 0, 0};
    auto mix = [&](std::uint8_t top, std::uint8_t bottom) {
        return std::uint8_t((top * over.alpha * 255 + bottom * under.alpha * (255 - over.alpha) + alpha / 2) / alpha);
    };
    return Rgba{mix(over.red, under.red), mix(over.green, under.green), mix(over.blue, under.blue),
                std::uint8_t((alpha + 127) / 255)};
}

ChartColours ChartColours::painted() const
{
    return ChartColours{background, composite(modules, background)};
}

}  // namespace chartd
