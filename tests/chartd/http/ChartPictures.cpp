#include "ChartPictures.h"

#include <gif_lib.h>
#include <png.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace chartd::test {
namespace {

struct GifInput {
    const std::string* bytes;
    std::size_t at = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* to, int length)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t count = std::min(std::size_t(length), input->bytes->size() - input->at);
    std::memcpy(to, input->bytes->data() + input->at, count);
    input->at += count;
    return int(count);
}

struct GifClose {
    void operator()(GifFileType* gif) const noexcept { DGifCloseFile(gif, nullptr); }
};

struct FileRemove {
    void operator()(const char* path) const noexcept { std::remove(path); }
};

struct PipeClose {
    void operator()(FILE* pipe) const noexcept { pclose(pipe); }
};

}  // namespace

std::optional<RgbaPicture> readPngRgba(const std::string& png)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    RgbaPicture picture{int(image.width), int(image.height), std::vector<std::uint8_t>(PNG_IMAGE_SIZE(image))};
    if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return std::nullopt;
    }
    return picture;
}

std::optional<RgbaPicture> readGifRgba(const std::string& gif)
{
    GifInput input{&gif};
    int error = 0;
    std::unique_ptr<GifFileType, GifClose> file(DGifOpen(&input, &readGifBytes, &error));
    if (!file || DGifSlurp(file.get()) != GIF_OK || file->ImageCount < 1)
        return std::nullopt;
    const SavedImage& image = file->SavedImages[0];
    const ColorMapObject* map = image.ImageDesc.ColorMap ? image.ImageDesc.ColorMap : file->SColorMap;
    if (!map || image.ImageDesc.Left != 0 || image.ImageDesc.Top != 0 || image.ImageDesc.Width != file->SWidth ||
        image.ImageDesc.Height != file->SHeight)
        return std::nullopt;
    GraphicsControlBlock control{};
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(file.get(), 0, &control);
    RgbaPicture picture{file->SWidth, file->SHeight,
                        std::vector<std::uint8_t>(std::size_t(file->SWidth) * file->SHeight * 4)};
    for (std::size_t i = 0; i < std::size_t(file->SWidth) * file->SHeight; ++i) {
        const int index = image.RasterBits[i];
        if (index >= map->ColorCount)
            return std::nullopt;
        const GifColorType& colour = map->Colors[index];
        std::uint8_t* p = picture.pixels.data() + i * 4;
        p[0] = colour.Red;
        p[1] = colour.Green;
        p[2] = colour.Blue;
        p[3] = index == control.TransparentColor ? 0 : 255;
    }
    return picture;
}

std::optional<RgbaPicture> renderSvgRgba(const std::string& svg)
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/chartd-svg-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<const char, FileRemove> removal(path.c_str());
    const bool written = write(fd, svg.data(), svg.size()) == ssize_t(svg.size());
    close(fd);
    if (!written)
        return std::nullopt;
    const std::string command = std::string(RSVG_CONVERT) + " --format=png '" + path + "'";
    std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
    if (!pipe)
        return std::nullopt;
    std::string png;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        png.append(buffer, n);
    if (pclose(pipe.release()) != 0)
        return std::nullopt;
    return readPngRgba(png);
}

std::vector<std::uint8_t> onWhite(const RgbaPicture& picture)
{
    std::vector<std::uint8_t> rgb(std::size_t(picture.width) * picture.height * 3);
    for (std::size_t i = 0; i < std::size_t(picture.width) * picture.height; ++i) {
        const std::uint8_t* p = picture.pixels.data() + i * 4;
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = std::uint8_t((p[c] * p[3] + 255 * (255 - p[3]) + 127) / 255);
    }
    return rgb;
}

}  // namespace chartd::test
