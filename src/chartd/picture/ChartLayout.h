#pragma once

namespace chartd {

// Where the symbol goes in the picture.
struct ChartLayout {
    int modulePixels = 0;  // pixels per module, >= 1
    int left = 0;          // pixel column of the symbol's first module (margin excluded)
    int top = 0;           // pixel row of the symbol's first module
};

}  // namespace chartd
