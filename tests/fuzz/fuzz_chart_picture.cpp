// Draws charts from arbitrary queries and decodes every pixel with independent decoders (libpng's
// whole image, giflib): each pixel must be where the symbol's modules fall by the documented
// geometry (the largest whole number of pixels per module at which symbol and quiet zone fit the
// smaller side, centred, odd spare pixels right and below, the quiet zone in the background) and
// in the requested colours, the modules laid over the background. A refused query must be one that
// cannot be drawn: a character the character set lacks, a text too long, or a symbol too large.
//
// Input: bytes 0-1 the width, 2-3 the height (1 .. 400 each), byte 4 the margin (mostly small),
// byte 5 the level (bits 0-1) and character set (bits 2-3), byte 6 the colours (bit 0: named at
// all; bit 1: transparent background), bytes 7-14 the background and module colours; the rest is
// the text.
#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartQuery.h"
#include "chartd/api/Renderer.h"
#include "chartd/api/TextEncoding.h"
#include "chartd/qr/QrEncoder.h"
#include "chartd/qr/QrError.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kMostPixels = 400;

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<chartd::Rgba> pixels;

    chartd::Rgba at(int x, int y) const { return pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)]; }
};

// The whole PNG as straight 8-bit RGBA, read by libpng; aborts when libpng refuses any of it.
Picture decodePng(const std::string& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        std::abort();
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> bytes(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr))
        std::abort();
    Picture picture{int(image.width), int(image.height), {}};
    picture.pixels.resize(bytes.size() / 4);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = chartd::Rgba{bytes[4 * i], bytes[4 * i + 1], bytes[4 * i + 2], bytes[4 * i + 3]};
    png_image_free(&image);
    return picture;
}

struct GifInput {
    std::string_view bytes;
    std::size_t at = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* to, int length)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t count = std::min(std::size_t(length), input->bytes.size() - input->at);
    std::memcpy(to, input->bytes.data() + input->at, count);
    input->at += count;
    return int(count);
}

struct GifClose {
    void operator()(GifFileType* gif) const noexcept
    {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// The GIF's one image over the whole screen, read by giflib: the colour table's colours, alpha 0
// for the transparent index of the graphic control extension. Aborts on anything else.
Picture decodeGif(const std::string& gif)
{
    GifInput input{gif};
    int error = 0;
    const std::unique_ptr<GifFileType, GifClose> gifFile(DGifOpen(&input, &readGifBytes, &error));
    GifFileType* file = gifFile.get();
    if (!file)
        std::abort();
    if (DGifSlurp(file) != GIF_OK || file->ImageCount != 1)
        std::abort();
    const SavedImage& image = file->SavedImages[0];
    const GifImageDesc& desc = image.ImageDesc;
    if (desc.Left != 0 || desc.Top != 0 || desc.Width != file->SWidth || desc.Height != file->SHeight || desc.Interlace)
        std::abort();
    const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : file->SColorMap;
    if (!map)
        std::abort();
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    if (file->ExtensionBlockCount > 0 || image.ExtensionBlockCount > 0)
        DGifSavedExtensionToGCB(file, 0, &control);
    Picture picture{file->SWidth, file->SHeight, {}};
    picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        const int index = image.RasterBits[i];
        if (index >= map->ColorCount)
            std::abort();
        const GifColorType colour = map->Colors[index];
        picture.pixels[i] = chartd::Rgba{colour.Red, colour.Green, colour.Blue,
                                         std::uint8_t(index == control.TransparentColor ? 0 : 255)};
    }
    return picture;
}

// `over` laid on `under` with straight alpha, worked out here in floating point and rounded to
// the nearest 8-bit value.
chartd::Rgba over(chartd::Rgba top, chartd::Rgba bottom)
{
    const double a = top.alpha / 255.0;
    const double b = bottom.alpha / 255.0 * (1.0 - a);
    const double alpha = a + b;
    if (alpha == 0)
        return chartd::Rgba{0, 0, 0, 0};
    auto mix = [&](std::uint8_t t, std::uint8_t u) { return std::uint8_t(std::lround((t * a + u * b) / alpha)); };
    return chartd::Rgba{mix(top.red, bottom.red), mix(top.green, bottom.green), mix(top.blue, bottom.blue),
                        std::uint8_t(std::lround(alpha * 255.0))};
}

// Fully transparent pixels agree whatever colour they carry.
bool same(chartd::Rgba a, chartd::Rgba b)
{
    return a.alpha == 0 ? b.alpha == 0 : a == b;
}

std::string hex(chartd::Rgba colour)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (std::uint8_t channel : {colour.red, colour.green, colour.blue, colour.alpha}) {
        text += kDigits[channel >> 4];
        text += kDigits[channel & 15];
    }
    return text;
}

std::string percentEncoded(std::string_view bytes)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text += '%';
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t kHeader = 15;
    if (size < kHeader)
        return 0;
    const int width = 1 + int(data[0] | data[1] << 8) % kMostPixels;
    const int height = 1 + int(data[2] | data[3] << 8) % kMostPixels;
    const int margin = data[4] < 224 ? data[4] % 8 : data[4] % (chartd::kMaxMargin + 1);
    const auto level = chartd::EcLevel(data[5] & 3);
    const auto charset = chartd::Charset((data[5] >> 2 & 3) % 3);
    const bool coloured = (data[6] & 1) != 0;
    chartd::Rgba background{data[7], data[8], data[9], data[10]};
    chartd::Rgba modules{data[11], data[12], data[13], data[14]};
    // Light backgrounds and dark modules mostly, so that most colours are readable.
    if ((data[6] & 4) == 0) {
        background = chartd::Rgba{std::uint8_t(0xC0 | background.red), std::uint8_t(0xC0 | background.green),
                                  std::uint8_t(0xC0 | background.blue), (data[6] & 2) != 0 ? std::uint8_t(0) : std::uint8_t(255)};
        modules = chartd::Rgba{std::uint8_t(modules.red & 0x3F), std::uint8_t(modules.green & 0x3F),
                               std::uint8_t(modules.blue & 0x3F), (data[6] & 8) != 0 ? modules.alpha : std::uint8_t(255)};
    }
    const std::string_view text(reinterpret_cast<const char*>(data + kHeader), size - kHeader);

    static const char* kLevels[] = {"L", "M", "Q", "H"};
    static const char* kCharsets[] = {"UTF-8", "Shift_JIS", "ISO-8859-1"};
    std::string query = "cht=qr&chs=" + std::to_string(width) + "x" + std::to_string(height) + "&chld=" +
                        kLevels[int(level)] + "%7C" + std::to_string(margin) + "&choe=" + kCharsets[int(charset)] +
                        "&chl=" + percentEncoded(text);
    if (coloured)
        query += "&chf=bg,s," + hex(background) + "&chco=" + hex(modules);
    else
        background = chartd::Rgba{255, 255, 255, 255}, modules = chartd::Rgba{0, 0, 0, 255};

    // The symbol on its own, and where it goes by the documented geometry; nothing when the query
    // cannot be drawn.
    std::optional<chartd::QrSymbol> symbol;
    try {
        symbol = chartd::encodeQr(chartd::payloadBytes(text, charset), charset, level);
    } catch (const chartd::BadRequest&) {
    } catch (const chartd::QrError& error) {
        if (error.kind() != chartd::QrError::Kind::DoesNotFit)
            std::abort();
    }
    const int total = symbol ? symbol->size() + 2 * margin : 0;
    const bool fits = symbol && total <= std::min(width, height);
    const int modulePixels = fits ? std::min(width, height) / total : 0;
    const int symbolPixels = fits ? symbol->size() * modulePixels : 0;
    const int left = (width - symbolPixels) / 2;
    const int top = (height - symbolPixels) / 2;
    if (fits) {
        const chartd::ChartLayout layout = chartd::layoutChart(width, height, symbol->size(), margin);
        if (layout.modulePixels != modulePixels || layout.left != left || layout.top != top)
            std::abort();
    }
    const chartd::Rgba moduleShown = over(modules, background);

    for (const char* format : {"png", "gif"}) {
        std::optional<chartd::ChartQuery> parsed;
        try {
            parsed = chartd::parseChartQuery(query + "&chof=" + format);
        } catch (const chartd::BadRequest&) {
            continue;  // colours that readers cannot tell apart, or that GIF cannot hold
        }
        std::string body;
        try {
            body = chartd::renderChart(*parsed);
        } catch (const chartd::BadRequest&) {
            if (fits)
                std::abort();
            continue;
        }
        if (!fits)
            std::abort();
        const Picture picture = std::string_view(format) == "png" ? decodePng(body) : decodeGif(body);
        if (picture.width != width || picture.height != height)
            std::abort();
        for (int y = 0; y < height; ++y) {
            const int row = y - top;
            for (int x = 0; x < width; ++x) {
                const int column = x - left;
                const bool dark = row >= 0 && column >= 0 && row < symbolPixels && column < symbolPixels &&
                                  symbol->dark(column / modulePixels, row / modulePixels);
                if (!same(picture.at(x, y), dark ? moduleShown : background))
                    std::abort();
            }
        }
    }
    return 0;
}
