// Decodes arbitrary bytes as a PNG picture: either a picture whose pixel buffer matches its
// size, or the decoder's error; never a crash, a hang or an unbounded allocation.
// libpng's own branches are not instrumented, so most mutations would die at the first chunk
// checksum; inputs whose first byte is odd get every complete chunk's CRC recomputed first,
// which lets damaged headers and image data reach the decoder proper.
#include "Exception.h"
#include "TMemoryStream.h"
#include "TPngImage.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

std::uint32_t readBigEndian(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void fixChunkChecksums(std::vector<std::uint8_t>& png)
{
    std::size_t at = 8;  // after the signature
    while (at + 12 <= png.size()) {
        const std::uint32_t length = readBigEndian(&png[at]);
        if (length > png.size() - at - 12)
            return;
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, &png[at + 4], static_cast<uInt>(length + 4)));
        std::uint8_t* out = &png[at + 8 + length];
        out[0] = static_cast<std::uint8_t>(crc >> 24);
        out[1] = static_cast<std::uint8_t>(crc >> 16);
        out[2] = static_cast<std::uint8_t>(crc >> 8);
        out[3] = static_cast<std::uint8_t>(crc);
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    std::vector<std::uint8_t> png(data + 1, data + size);
    if (data[0] & 1)
        fixChunkChecksums(png);

    TMemoryStream stream;
    stream.Write(png.data(), png.size());
    stream.SetPosition(0);
    TPngImage image;
    try {
        image.LoadFromStream(stream);
        const auto pixels = static_cast<std::uint64_t>(image.Width()) * image.Height();
        if (pixels == 0 || pixels > TPngImage::kMaxPixels || image.Pixels().size() != pixels * 4)
            std::abort();
    } catch (const EPNGError&) {
        if (!image.Empty())
            std::abort();
    } catch (const EOutOfMemory&) {
    }
    return 0;
}
