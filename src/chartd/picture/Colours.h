#pragma once

#include <cstdint>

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

// `over` laid on `under` (Porter and Duff's "over", channel by channel in sRGB): what shows where
// the two are drawn one on the other. Opaque when either is; fully transparent when both are.
Rgba composite(Rgba over, Rgba under);

}  // namespace chartd
