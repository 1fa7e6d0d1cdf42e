#include "TPngImage.h"

#include <algorithm>
#include <new>
#include <stdexcept>

#include <png.h>

#include "AtomicFile.h"
#include "Exception.h"
#include "TMemoryStream.h"

namespace {

constexpr std::size_t kSignatureBytes = 8;

// Frees what libpng holds for a simplified-API image; safe after libpng freed it itself.
struct PngImageGuard {
    png_image& image;
    ~PngImageGuard() { png_image_free(&image); }
};

// The smallest simplified-API format that holds these RGBA pixels without loss.
png_uint_32 narrowestFormat(const std::vector<std::uint8_t>& rgba)
{
    bool opaque = true;
    bool gray = true;
    for (std::size_t i = 0; i < rgba.size() && (opaque || gray); i += 4) {
        opaque = opaque && rgba[i + 3] == 255;
        gray = gray && rgba[i] == rgba[i + 1] && rgba[i + 1] == rgba[i + 2];
    }
    if (gray)
        return opaque ? PNG_FORMAT_GRAY : PNG_FORMAT_GA;
    return opaque ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
}

std::vector<std::uint8_t> encode(int width, int height, const std::vector<std::uint8_t>& rgba)
{
    if (width <= 0 || height <= 0)
        throw EPNGError("There is no picture to encode");

    const png_uint_32 format = narrowestFormat(rgba);
    const std::size_t channels = PNG_IMAGE_PIXEL_CHANNELS(format);
    std::vector<std::uint8_t> pixels;
    try {
        if (channels == 4) {
            pixels = rgba;
        } else {
            pixels.resize(rgba.size() / 4 * channels);
            std::uint8_t* out = pixels.data();
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                switch (channels) {
                case 1: *out++ = rgba[i]; break;
                case 2: *out++ = rgba[i]; *out++ = rgba[i + 3]; break;
                default: *out++ = rgba[i]; *out++ = rgba[i + 1]; *out++ = rgba[i + 2]; break;
                }
            }
        }
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = format;

    png_alloc_size_t size = 0;
    if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr))
        throw EPNGError(image.message);
    std::vector<std::uint8_t> encoded;
    try {
        encoded.resize(size);
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr))
        throw EPNGError(image.message);
    encoded.resize(size);
    return encoded;
}

}  // namespace

void TPngImage::LoadFromStream(TMemoryStream& stream)
{
    m_width = 0;
    m_height = 0;
    m_pixels.clear();

    const auto all = stream.Bytes();
    const std::size_t start = std::min(stream.Position(), all.size());
    const auto data = all.subspan(start);
    stream.SetPosition(all.size());

    if (data.size() < kSignatureBytes || png_sig_cmp(data.data(), 0, kSignatureBytes) != 0)
        throw EPNGError(kInvalidHeaderMessage);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    PngImageGuard guard{image};
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size()))
        throw EPNGError(image.message);

    if (static_cast<std::uint64_t>(image.width) * image.height > kMaxPixels) {
        throw EPNGError("PNG image too large: " + std::to_string(image.width) + " x "
                        + std::to_string(image.height) + " pixels");
    }

    image.format = PNG_FORMAT_RGBA;
    // Sixteen-bit samples without gamma information are taken as sRGB, as viewers show them,
    // rather than as linear light.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;

    std::vector<std::uint8_t> pixels;
    try {
        pixels.resize(PNG_IMAGE_SIZE(image));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr))
        throw EPNGError(image.message);

    m_width = static_cast<int>(image.width);
    m_height = static_cast<int>(image.height);
    m_pixels = std::move(pixels);
}

void TPngImage::SaveToStream(TMemoryStream& stream) const
{
    const auto encoded = encode(m_width, m_height, m_pixels);
    stream.Write(encoded.data(), encoded.size());
}

void TPngImage::SaveToFile(const std::string& path) const
{
    const AtomicFile file(path);
    const auto encoded = encode(m_width, m_height, m_pixels);
    file.replaceWith(encoded);
}

void TPngImage::Assign(int width, int height, std::vector<std::uint8_t> rgba)
{
    if (width < 0 || height < 0
        || rgba.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4)
        throw std::invalid_argument("TPngImage::Assign: pixel data does not match the size");
    m_width = width;
    m_height = height;
    m_pixels = std::move(rgba);
}
