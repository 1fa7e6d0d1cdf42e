#include "chartd/picture/SvgWriter.h"

#include <cstdio>

namespace chartd {
namespace {

void appendNumber(std::string& out, int value)
{
    out += std::to_string(value);
}

// fill="#RRGGBB", with fill-opacity="0.xxx" when the colour is not opaque.
void appendFill(std::string& out, Rgba colour)
{
    char text[48];
    std::snprintf(text, sizeof text, " fill=\"#%02X%02X%02X\"", colour.red, colour.green, colour.blue);
    out += text;
    if (colour.alpha != 255) {
        std::snprintf(text, sizeof text, " fill-opacity=\"%.3f\"", colour.alpha / 255.0);
        out += text;
    }
}

}  // namespace

std::string writeSvg(const ModuleGrid& symbol, const ChartLayout& layout, int width, int height,
                     const ChartColours& colours)
{
    std::string out;
    out.reserve(4096);
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h + "\" shape-rendering=\"crispEdges\">\n";
    if (colours.background.alpha != 0) {
        out += "<rect width=\"" + w + "\" height=\"" + h + "\"";
        appendFill(out, colours.background);
        out += "/>\n";
    }
    out += "<path";
    appendFill(out, colours.modules);
    out += " d=\"";
    // Each run of dark modules in a row: a rectangle one module high.
    const int m = layout.modulePixels;
    symbol.forEachDarkRun([&](int x, int y, int length) {
        out += 'M';
        appendNumber(out, layout.left + x * m);
        out += ',';
        appendNumber(out, layout.top + y * m);
        out += 'h';
        appendNumber(out, length * m);
        out += 'v';
        appendNumber(out, m);
        out += 'h';
        appendNumber(out, -length * m);
        out += 'z';
    });
    out += "\"/>\n</svg>\n";
    return out;
}

}  // namespace chartd
