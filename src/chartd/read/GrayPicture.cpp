#include "chartd/read/GrayPicture.h"

#include "chartd/read/UploadRefused.h"

#include <gif_lib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

// libjpeg's header needs size_t and FILE declared first.
#include <jpeglib.h>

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

// --- PNG, through libpng's simplified API ---

struct PngImageFree {
    void operator()(png_image* image) const noexcept { png_image_free(image); }
};

GrayPicture decodePng(std::string_view file, std::size_t maxPixels)
{
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    const std::unique_ptr<png_image, PngImageFree> guard(&image);
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size()))
        throw UploadRefused(std::string("the PNG picture is corrupt: ") + image.message);
    checkPixels(image.width, image.height, maxPixels, "PNG");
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

GrayPicture decodeGif(std::string_view file, std::size_t maxPixels)
{
    GifInput input{file};
    int error = 0;
    const std::unique_ptr<GifFileType, GifClose> gif(DGifOpen(&input, &readGifBytes, &error));
    if (!gif)
        refuseGif(error);
    checkPixels(std::size_t(gif->SWidth < 0 ? 0 : gif->SWidth), std::size_t(gif->SHeight < 0 ? 0 : gif->SHeight),
                maxPixels, "GIF");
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
        checkPixels(std::size_t(frame.Width), std::size_t(frame.Height), maxPixels, "GIF frame of the");
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours)
            throw UploadRefused("the GIF picture has no colour table");
        std::vector<GifPixelType> indices(std::size_t(frame.Width) * std::size_t(frame.Height));
        if (frame.Interlace) {
            static constexpr int kStart[] = {0, 4, 2, 1};
            static constexpr int kStep[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass) {
                for (int y = kStart[pass]; y < frame.Height; y += kStep[pass]) {
                    if (DGifGetLine(gif.get(), &indices[std::size_t(y) * frame.Width], frame.Width) == GIF_ERROR)
                        refuseGif(gif->Error);
                }
            }
        } else {
            for (int y = 0; y < frame.Height; ++y) {
                if (DGifGetLine(gif.get(), &indices[std::size_t(y) * frame.Width], frame.Width) == GIF_ERROR)
                    refuseGif(gif->Error);
            }
        }
        // The frame on a white canvas of the logical screen's size.
        GrayPicture picture;
        picture.width = gif->SWidth;
        picture.height = gif->SHeight;
        picture.pixels.assign(std::size_t(picture.width) * std::size_t(picture.height), 255);
        for (int y = 0; y < frame.Height; ++y) {
            const int canvasY = frame.Top + y;
            if (canvasY < 0 || canvasY >= picture.height)
                continue;
            for (int x = 0; x < frame.Width; ++x) {
                const int canvasX = frame.Left + x;
                if (canvasX < 0 || canvasX >= picture.width)
                    continue;
                const int index = indices[std::size_t(y) * frame.Width + x];
                std::uint8_t gray = 255;
                if (index != transparent && index < colours->ColorCount)
                    gray = grayOf(colours->Colors[index]);
                picture.pixels[std::size_t(canvasY) * picture.width + canvasX] = gray;
            }
        }
        return picture;
    }
}

// --- JPEG, through libjpeg; every failure leaves by longjmp to the step that set it ---

struct JpegErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void onJpegError(j_common_ptr info) noexcept
{
    auto* errors = reinterpret_cast<JpegErrors*>(info->err);
    info->err->format_message(info, errors->message);
    std::longjmp(errors->jump, 1);
}

// Warnings (level -1) are corrupt or missing data that libjpeg would paper over with gray.
void onJpegMessage(j_common_ptr info, int level) noexcept
{
    if (level < 0)
        onJpegError(info);
}

void onJpegProgress(j_common_ptr info) noexcept
{
    if (info->is_decompressor) {
        auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
        if (decompress->input_scan_number > kMaxJpegScans) {
            auto* errors = reinterpret_cast<JpegErrors*>(info->err);
            std::snprintf(errors->message, sizeof errors->message, "more than %d scans", kMaxJpegScans);
            std::longjmp(errors->jump, 1);
        }
    }
}

// The steps that may longjmp hold only trivial locals, so that no destructor is skipped.
bool readJpegHeader(jpeg_decompress_struct& info, JpegErrors& errors, const unsigned char* data, unsigned long size)
{
    if (setjmp(errors.jump))
        return false;
    jpeg_mem_src(&info, data, size);
    jpeg_read_header(&info, TRUE);
    return true;
}

bool readJpegPixels(jpeg_decompress_struct& info, JpegErrors& errors, unsigned char* out)
{
    if (setjmp(errors.jump))
        return false;
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + std::size_t(info.output_scanline) * info.output_width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

struct JpegDestroy {
    void operator()(jpeg_decompress_struct* info) const noexcept { jpeg_destroy_decompress(info); }
};

GrayPicture decodeJpeg(std::string_view file, std::size_t maxPixels)
{
    JpegErrors errors{};
    jpeg_decompress_struct info{};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &onJpegError;
    errors.manager.emit_message = &onJpegMessage;
    jpeg_create_decompress(&info);
    const std::unique_ptr<jpeg_decompress_struct, JpegDestroy> guard(&info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = &onJpegProgress;
    info.progress = &progress;
    if (!readJpegHeader(info, errors, reinterpret_cast<const unsigned char*>(file.data()), file.size()))
        throw UploadRefused(std::string("the JPEG picture is truncated or corrupt: ") + errors.message);
    checkPixels(info.image_width, info.image_height, maxPixels, "JPEG");
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK)
        throw UploadRefused("the JPEG picture is in CMYK: only gray and colour (YCbCr, RGB) JPEG can be read");
    GrayPicture picture;
    picture.width = int(info.image_width);
    picture.height = int(info.image_height);
    picture.pixels.resize(std::size_t(info.image_width) * info.image_height);
    if (!readJpegPixels(info, errors, picture.pixels.data()))
        throw UploadRefused(std::string("the JPEG picture is truncated or corrupt: ") + errors.message);
    return picture;
}

bool startsWith(std::string_view file, std::string_view magic)
{
    return file.substr(0, magic.size()) == magic;
}

}  // namespace

GrayPicture decodePicture(std::string_view file, std::size_t maxPixels)
{
    if (file.empty())
        throw UploadRefused("the uploaded file is empty");
    if (startsWith(file, "\x89PNG\r\n\x1a\n"))
        return decodePng(file, maxPixels);
    if (startsWith(file, "GIF87a") || startsWith(file, "GIF89a"))
        return decodeGif(file, maxPixels);
    if (startsWith(file, "\xff\xd8\xff"))
        return decodeJpeg(file, maxPixels);
    throw UploadRefused("the uploaded file is not a PNG, GIF or JPEG picture");
}

}  // namespace chartd
