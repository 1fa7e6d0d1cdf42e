#include "chartd/picture/JpegWriter.h"

#include "chartd/picture/JpegCodec.h"

#include <stdexcept>

namespace chartd {
namespace {

struct TwoColourRows {
    const BilevelPicture* picture = nullptr;
    Rgba ground;
    Rgba modules;
    bool grayscale = false;
};

void fillRow(void* context, int y, std::uint8_t* out) noexcept
{
    const auto& rows = *static_cast<const TwoColourRows*>(context);
    const BilevelPicture& picture = *rows.picture;
    const std::uint8_t* bits = picture.rows[std::size_t(y)];
    const std::size_t channels = rows.grayscale ? 1 : 3;
    for (int x = 0; x < picture.width; ++x) {
        const bool light = (bits[x >> 3] >> (7 - (x & 7)) & 1) != 0;
        const Rgba c = light ? rows.ground : rows.modules;
        std::uint8_t* sample = out + std::size_t(x) * channels;
        sample[0] = c.red;
        if (channels == 3) {
            sample[1] = c.green;
            sample[2] = c.blue;
        }
    }
}

}  // namespace

std::string writeTwoColourJpeg(const BilevelPicture& picture, const ChartColours& colours)
{
    if (picture.width < 1 || picture.height < 1 || picture.rows.size() != std::size_t(picture.height))
        throw std::invalid_argument("writeTwoColourJpeg: a picture needs pixels and a row for each line");
    for (const std::uint8_t* row : picture.rows) {
        if (!row)
            throw std::invalid_argument("writeTwoColourJpeg: a row pointer is missing");
    }
    TwoColourRows rows;
    rows.picture = &picture;
    rows.ground = composite(colours.background, Rgba{255, 255, 255, 255});
    rows.modules = composite(colours.modules, rows.ground);
    const auto gray = [](Rgba c) { return c.red == c.green && c.green == c.blue; };
    rows.grayscale = gray(rows.ground) && gray(rows.modules);

    JpegCompression settings;
    settings.width = picture.width;
    settings.height = picture.height;
    settings.grayscale = rows.grayscale;
    settings.quality = kChartJpegQuality;
    // No chroma subsampling: colour edges as sharp as gray ones.
    settings.subsampleChroma = false;
    try {
        return compressJpeg(settings, &fillRow, &rows);
    } catch (const JpegError& error) {
        throw std::runtime_error(std::string("libjpeg: ") + error.what());
    }
}

}  // namespace chartd
