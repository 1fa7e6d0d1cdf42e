#include "chartd/picture/EpsWriter.h"

#include <cstdio>

namespace chartd {
namespace {

// "r g b setrgbcolor" with three decimals a channel, exact for 8-bit channels once rounded back.
void appendColour(std::string& out, Rgba colour)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.4f %.4f %.4f setrgbcolor\n", colour.red / 255.0, colour.green / 255.0,
                  colour.blue / 255.0);
    out += text;
}

}  // namespace

std::string writeEps(const ModuleGrid& symbol, const ChartLayout& layout, int width, int height,
                     const ChartColours& colours)
{
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    std::string out;
    out.reserve(4096);
    out += "%!PS-Adobe-3.0 EPSF-3.0\n";
    out += "%%BoundingBox: 0 0 " + w + " " + h + "\n";
    out += "%%HiResBoundingBox: 0 0 " + w + " " + h + "\n";
    out += "%%Title: QR code\n";
    out += "%%Pages: 1\n";
    out += "%%LanguageLevel: 2\n";
    out += "%%EndComments\n";
    out += "%%Page: 1 1\n";
    out += "save\n";
    // x y w h r: a rectangle from its lower left corner.
    out += "/r { 4 2 roll moveto 1 index 0 rlineto 0 exch rlineto neg 0 rlineto closepath } bind def\n";
    const Rgba ground = composite(colours.background, Rgba{255, 255, 255, 255});
    if (colours.background.alpha != 0) {
        appendColour(out, ground);
        out += "0 0 " + w + " " + h + " rectfill\n";
    }
    appendColour(out, composite(colours.modules, ground));
    out += "newpath\n";
    const int m = layout.modulePixels;
    symbol.forEachDarkRun([&](int x, int y, int length) {
        // PostScript counts rows from the bottom.
        const int bottom = height - (layout.top + (y + 1) * m);
        out += std::to_string(layout.left + x * m) + ' ' + std::to_string(bottom) + ' ' + std::to_string(length * m) +
               ' ' + std::to_string(m) + " r\n";
    });
    out += "fill\nrestore\nshowpage\n%%Trailer\n%%EOF\n";
    return out;
}

}  // namespace chartd
