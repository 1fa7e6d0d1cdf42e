#include "chartd/read/GrayPicture.h"

#include "chartd/picture/JpegCodec.h"
#include "chartd/read/UploadRefused.h"

#include <gif_lib.h>
#include <png.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace chartd {
namespace {

// Progressive JPEG scans each pass over the whole picture; a file of thousands of tiny scans
// would cost minutes. Real encoders write about a dozen.
constexpr int kMaxJpegScans = 256;

void checkPixels(std::size_t width, std::size_t height, std::size_t maxPixels, const char* format)
{
    if (width == 0 || height == 0)
        throw UploadRefused(std::string("the ") + format + " picture has no pixels");
    if (width > maxPixels / height) {
        throw UploadRefused(std::string("the ") + format + " picture is " + std::to_string(width) + "x" +
                            std::to_string(height) + " pixels, more than the " + std::to_string(maxPixels) +
                            " a picture to read may have");
    }
}

[[noreturn]] void refuseMemory(const char* format)
{
    throw UploadRefused(std::string("the ") + format +
                        " picture needs more memory to decode than a reader may take: send it with fewer pixels");
}

// Whether the gray picture (and a line of the decoder's) fits in limits.maxBytes.
void checkMemory(std::size_t width, std::size_t height, const DecodeLimits& limits, const char* format)
{
    if (limits.maxBytes != 0 && width * height + width >= limits.maxBytes)
        refuseMemory(format);
}

// --- PNG, through libpng's simplified API ---

struct PngImageFree {
    void operator()(png_image* image) const noexcept { png_image_free(image); }
};

GrayPicture decodePng(std::string_view file, const DecodeLimits& limits)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::unique_ptr<png_image, PngImageFree> guard(&image);
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        throw UploadRefused(std::string("the PNG picture is corrupt: ") + image.message);
    checkPixels(image.width, image.height, limits.maxPixels, "PNG");
    checkMemory(image.width, image.height, limits, "PNG");
    image.format = PNG_FORMAT_GRAY;
    GrayPicture picture;
    picture.width = int(image.width);
    picture.height = int(image.height);
    picture.pixels.resize(std::size_t(image.width) * image.height);
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, picture.pixels.data(), int(image.width), nullptr))
        throw UploadRefused(std::string("the PNG picture is truncated or corrupt: ") + image.message);
    return picture;
}

// --- GIF, through giflib, record by record so that only the first frame is decoded ---

struct GifInput {
    std::string_view rest;
};

int readGifBytes(GifFileType* gif, GifByteType* out, int count) noexcept
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t n = std::min<std::size_t>(std::size_t(count < 0 ? 0 : count), input->rest.size());
    std::memcpy(out, input->rest.data(), n);
    input->rest.remove_prefix(n);
    return int(n);
}

struct GifClose {
    void operator()(GifFileType* gif) const noexcept { DGifCloseFile(gif, nullptr); }
};

[[noreturn]] void refuseGif(int error)
{
    const char* reason = GifErrorString(error);
    throw UploadRefused(std::string("the GIF picture is truncated or corrupt: ") + (reason ? reason : "unknown error"));
}

std::uint8_t grayOf(const GifColorType& colour)
{
    // Rec. 601 luma, in integers.
    return std::uint8_t((299 * colour.Red + 587 * colour.Green + 114 * colour.Blue + 500) / 1000);
}

GrayPicture decodeGif(std::string_view file, const DecodeLimits& limits)
{
    GifInput input{file};
    int error = 0;
    const std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, &readGifBytes, &error));
    if (!gif)
        refuseGif(error);
    checkPixels(std::size_t(gif->SWidth < 0 ? 0 : gif->SWidth), std::size_t(gif->SHeight < 0 ? 0 : gif->SHeight),
                limits.maxPixels, "GIF");
    checkMemory(std::size_t(gif->SWidth), std::size_t(gif->SHeight), limits, "GIF");
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR)
            refuseGif(gif->Error);
        if (record == TERMINATE_RECORD_TYPE)
            throw UploadRefused("the GIF picture holds no image");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR)
                refuseGif(gif->Error);
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4) {
                GraphicsControlBlock control;
                if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK)
                    transparent = control.TransparentColor;
            }
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR)
                    refuseGif(gif->Error);
            }
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE)
            continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR)
            refuseGif(gif->Error);
        const GifImageDesc& frame = gif->Image;
        if (frame.Width <= 0 || frame.Height <= 0)
            throw UploadRefused("the GIF picture's first frame has no pixels");
        checkPixels(std::size_t(frame.Width), std::size_t(frame.Height), limits.maxPixels, "GIF frame of the");
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours)
            throw UploadRefused("the GIF picture has no colour table");
        // The frame on a white canvas of the logical screen's size, a line at a time: only one
        // line of colour indices is held.
        GrayPicture picture;
        picture.width = gif->SWidth;
        picture.height = gif->SHeight;
        picture.pixels.assign(std::size_t(picture.width) * std::size_t(picture.height), 255);
        std::vector<GifPixelType> line(std::size_t(frame.Width));
        const auto readLine = [&](int y) {
            if (DGifGetLine(gif.get(), line.data(), frame.Width) == GIF_ERROR)
                refuseGif(gif->Error);
            const int canvasY = frame.Top + y;
            if (canvasY < 0 || canvasY >= picture.height)
                return;
            for (int x = 0; x < frame.Width; ++x) {
                const int canvasX = frame.Left + x;
                if (canvasX < 0 || canvasX >= picture.width)
                    continue;
                const int index = line[std::size_t(x)];
                std::uint8_t gray = 255;
                if (index != transparent && index < colours->ColorCount)
                    gray = grayOf(colours->Colors[index]);
                picture.pixels[std::size_t(canvasY) * picture.width + canvasX] = gray;
            }
        };
        if (frame.Interlace) {
            static constexpr int kStart[] = {0, 4, 2, 1};
            static constexpr int kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < frame.Height; y += kStep[pass])
                    readLine(y);
            }
        } else {
            for (int y = 0; y < frame.Height; ++y)
                readLine(y);
        }
        return picture;
    }
}

// --- JPEG, through the JPEG codec's reader ---

GrayPicture decodeJpeg(std::string_view file, const DecodeLimits& limits)
{
    JpegGrayReader reader(file, kMaxJpegScans);
    JpegHeader header;
    try {
        header = reader.readHeader();
    } catch (const JpegError& error) {
        throw UploadRefused(std::string("the JPEG picture is truncated or corrupt: ") + error.what());
    }
    checkPixels(header.width, header.height, limits.maxPixels, "JPEG");
    if (header.colourSpace == JpegColourSpace::Cmyk || header.colourSpace == JpegColourSpace::Ycck)
        throw UploadRefused("the JPEG picture is in CMYK: only gray and colour (YCbCr, RGB) JPEG can be read");
    const std::size_t pixels = std::size_t(header.width) * header.height;
    if (limits.maxBytes != 0 && pixels >= limits.maxBytes)
        refuseMemory("JPEG");
    GrayPicture picture;
    picture.width = int(header.width);
    picture.height = int(header.height);
    picture.pixels.resize(pixels);
    try {
        reader.readGray(picture.pixels.data(), limits.maxBytes == 0 ? 0 : limits.maxBytes - pixels);
    } catch (const JpegError& error) {
        switch (error.kind()) {
        case JpegError::Kind::OutOfMemory:
            throw std::bad_alloc();
        case JpegError::Kind::OverMemoryLimit:
            if (header.progressive) {
                throw UploadRefused("the JPEG picture needs more memory to decode than a reader may take (a "
                                    "progressive JPEG holds every coefficient of the picture at once): send it as "
                                    "baseline JPEG or PNG, or with fewer pixels");
            }
            refuseMemory("JPEG");
        case JpegError::Kind::TooManyScans:
        case JpegError::Kind::Corrupt:
            break;
        }
        throw UploadRefused(std::string("the JPEG picture is truncated or corrupt: ") + error.what());
    }
    return picture;
}

bool startsWith(std::string_view file, std::string_view magic)
{
    return file.substr(0, magic.size()) == magic;
}

}  // namespace

GrayPicture decodePicture(std::string_view file, const DecodeLimits& limits)
{
    if (file.empty())
        throw UploadRefused("the uploaded file is empty");
    if (startsWith(file, "\x89PNG\r\n\x1a\n"))
        return decodePng(file, limits);
    if (startsWith(file, "GIF87a") || startsWith(file, "GIF89a"))
        return decodeGif(file, limits);
    if (startsWith(file, "\xff\xd8\xff"))
        return decodeJpeg(file, limits);
    throw UploadRefused("the uploaded file is not a PNG, GIF or JPEG picture");
}

GrayPicture decodePicture(std::string_view file, std::size_t maxPixels)
{
    DecodeLimits limits;
    limits.maxPixels = maxPixels;
    return decodePicture(file, limits);
}

}  // namespace chartd
