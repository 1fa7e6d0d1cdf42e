#include "ChartPictures.h"

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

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

namespace {

// Writes bytes to a file of their own, runs `before path after` and gives what it printed, or
// nothing when any step fails.
std::optional<std::string> outputOfProgramOn(const std::string& before, const std::string& after,
                                             const std::string& bytes)
{
    const char* folder = std::getenv("TMPDIR");
    std::string path = std::string(folder && *folder ? folder : "/tmp") + "/chartd-picture-XXXXXX";
    const int fd = mkstemp(path.data());
    if (fd < 0)
        return std::nullopt;
    std::unique_ptr<const char, FileRemove> removal(path.c_str());
    const bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    if (!written)
        return std::nullopt;
    const std::string command = before + " '" + path + "'" + after;
    std::unique_ptr<FILE, PipeClose> pipe(popen(command.c_str(), "r"));
    if (!pipe)
        return std::nullopt;
    std::string out;
    char buffer[65536];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, n);
    if (pclose(pipe.release()) != 0)
        return std::nullopt;
    return out;
}

struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
};

void leaveJpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->jump, 1);
}

// Only trivial locals (setjmp): the picture's storage is sized by the caller's second call.
bool decodeJpeg(const std::string& jpeg, RgbaPicture& picture, std::vector<std::uint8_t>& line, bool sizeOnly)
{
    JpegErrors errors;
    jpeg_decompress_struct info;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveJpeg;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    if (sizeOnly) {
        picture.width = int(info.output_width);
        picture.height = int(info.output_height);
        jpeg_destroy_decompress(&info);
        return true;
    }
    if (int(info.output_width) != picture.width || int(info.output_height) != picture.height ||
        line.size() < std::size_t(picture.width) * 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    while (info.output_scanline < info.output_height) {
        const std::size_t y = info.output_scanline;
        JSAMPROW row = line.data();
        jpeg_read_scanlines(&info, &row, 1);
        for (std::size_t x = 0; x < std::size_t(picture.width); ++x) {
            std::uint8_t* p = picture.pixels.data() + (y * std::size_t(picture.width) + x) * 4;
            p[0] = line[x * 3];
            p[1] = line[x * 3 + 1];
            p[2] = line[x * 3 + 2];
            p[3] = 255;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace

std::optional<RgbaPicture> renderSvgRgba(const std::string& svg)
{
    const std::optional<std::string> png = outputOfProgramOn(std::string(RSVG_CONVERT) + " --format=png", "", svg);
    if (!png)
        return std::nullopt;
    return readPngRgba(*png);
}

std::optional<RgbaPicture> readJpegRgba(const std::string& jpeg)
{
    RgbaPicture picture;
    std::vector<std::uint8_t> line;
    if (!decodeJpeg(jpeg, picture, line, true) || picture.width < 1 || picture.height < 1 ||
        picture.width > 20000 || picture.height > 20000)
        return std::nullopt;
    picture.pixels.resize(std::size_t(picture.width) * std::size_t(picture.height) * 4);
    line.resize(std::size_t(picture.width) * 3);
    if (!decodeJpeg(jpeg, picture, line, false))
        return std::nullopt;
    return picture;
}

std::optional<std::string> renderEpsPng(const std::string& eps)
{
    return outputOfProgramOn(
        std::string(GHOSTSCRIPT) + " -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -dTextAlphaBits=1 -dGraphicsAlphaBits=1 "
                                   "-sDEVICE=png16m -sOutputFile=-",
        "", eps);
}

std::optional<RgbaPicture> renderEpsRgba(const std::string& eps)
{
    const std::optional<std::string> png = renderEpsPng(eps);
    if (!png)
        return std::nullopt;
    return readPngRgba(*png);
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
