#include "HostilePictures.h"

#include "ImageMagick.h"

#include <cmath>
#include <cstddef>
#include <string>

namespace chartd::test {

std::string finderGridPng(int count, int moduleSize)
{
    const int side = int(std::ceil(std::sqrt(double(count))));
    const int pitch = 8 * moduleSize;
    const int width = side * pitch + 2 * moduleSize;
    std::string pixels(std::size_t(width) * std::size_t(width), char(255));
    for (int n = 0; n < count; ++n) {
        const int left = moduleSize + (n % side) * pitch;
        const int top = moduleSize + (n / side) * pitch;
        for (int my = 0; my < 7; ++my) {
            for (int mx = 0; mx < 7; ++mx) {
                const int ring = std::max(std::abs(mx - 3), std::abs(my - 3));
                if (ring == 2)
                    continue;
                for (int y = 0; y < moduleSize; ++y) {
                    for (int x = 0; x < moduleSize; ++x) {
                        pixels[std::size_t(top + my * moduleSize + y) * std::size_t(width) +
                               std::size_t(left + mx * moduleSize + x)] = char(0);
                    }
                }
            }
        }
    }
    const std::string pgm = "P5\n" + std::to_string(width) + " " + std::to_string(width) + "\n255\n" + pixels;
    return imageMagickConvert(pgm, "-strip -type Bilevel", "png");
}

std::string progressiveColourJpeg(int width, int height)
{
    return imageMagickDraw("-size " + std::to_string(width) + "x" + std::to_string(height) +
                               " gradient:#3050c0-#e0a020 -type TrueColor -sampling-factor 1x1 -interlace JPEG "
                               "-quality 90 -strip",
                           "jpg");
}

}  // namespace chartd::test
