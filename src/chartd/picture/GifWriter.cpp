#include "chartd/picture/GifWriter.h"

#include <gif_lib.h>

#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace chartd {
namespace {

// Ends an unfinished file: giflib frees it whatever it reports.
struct GifClose {
    void operator()(GifFileType* gif) const noexcept { EGifCloseFile(gif, nullptr); }
};
using GifPtr = std::unique_ptr<GifFileType, GifClose>;

struct Output {
    std::string bytes;
    bool outOfMemory = false;
};

// giflib's output callback: no exception may cross it.
int appendBytes(GifFileType* gif, const GifByteType* data, int length) noexcept
{
    auto* output = static_cast<Output*>(gif->UserData);
    try {
        output->bytes.append(reinterpret_cast<const char*>(data), std::size_t(length));
        return length;
    } catch (const std::bad_alloc&) {
        output->outOfMemory = true;
        return 0;
    }
}

[[noreturn]] void fail(const Output& output, int error)
{
    if (output.outOfMemory || error == E_GIF_ERR_NOT_ENOUGH_MEM)
        throw std::bad_alloc();
    const char* reason = GifErrorString(error);
    throw std::runtime_error(std::string("GIF writing failed: ") + (reason ? reason : "unknown error"));
}

}  // namespace

std::string writeTwoColourGif(const BilevelPicture& picture, const ChartColours& colours)
{
    if (picture.width < 1 || picture.height < 1 || picture.rows.size() != std::size_t(picture.height))
        throw std::invalid_argument("writeTwoColourGif: the picture needs at least one pixel and one row per line");
    for (const std::uint8_t* row : picture.rows) {
        if (!row)
            throw std::invalid_argument("writeTwoColourGif: a row pointer is missing");
    }

    Output output;
    int error = 0;
    GifPtr gif(EGifOpen(&output, &appendBytes, &error));
    if (!gif)
        fail(output, error);
    EGifSetGifVersion(gif.get(), true);

    const GifColorType table[2] = {{colours.modules.red, colours.modules.green, colours.modules.blue},
                                   {colours.background.red, colours.background.green, colours.background.blue}};
    std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(GifMakeMapObject(2, table), &GifFreeMapObject);
    if (!map)
        throw std::bad_alloc();
    // Colour resolution 8 bits, background colour entry 1; giflib copies the table.
    if (EGifPutScreenDesc(gif.get(), picture.width, picture.height, 8, 1, map.get()) == GIF_ERROR)
        fail(output, gif->Error);

    int transparent = NO_TRANSPARENT_COLOR;
    if (colours.background.alpha == 0)
        transparent = 1;
    else if (colours.modules.alpha == 0)
        transparent = 0;
    if (transparent != NO_TRANSPARENT_COLOR) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.UserInputFlag = false;
        control.DelayTime = 0;
        control.TransparentColor = transparent;
        GifByteType extension[4];
        const auto length = int(EGifGCBToExtension(&control, extension));
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, length, extension) == GIF_ERROR)
            fail(output, gif->Error);
    }

    if (EGifPutImageDesc(gif.get(), 0, 0, picture.width, picture.height, false, nullptr) == GIF_ERROR)
        fail(output, gif->Error);
    // One byte per pixel, the colour index: the picture's bit itself.
    std::vector<GifPixelType> line(std::size_t(picture.width));
    for (const std::uint8_t* row : picture.rows) {
        for (int x = 0; x < picture.width; ++x)
            line[std::size_t(x)] = GifPixelType(row[x >> 3] >> (7 - (x & 7)) & 1);
        if (EGifPutLine(gif.get(), line.data(), picture.width) == GIF_ERROR)
            fail(output, gif->Error);
    }
    if (EGifCloseFile(gif.release(), &error) == GIF_ERROR)
        fail(output, error);
    return std::move(output.bytes);
}

}  // namespace chartd
