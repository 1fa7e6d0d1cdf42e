// Reads arbitrary bytes as an uploaded picture (PNG, GIF or JPEG) through the read worker's own
// entry point, which decodes the picture within its memory bound and seeks the QR codes in it:
// either texts or a refusal with its reason, and a reply that chartd reads back as it was;
// never a crash, a hang or an allocation beyond the bounds.
// libpng's own branches are not instrumented, so most mutations of a PNG would die at the first
// chunk checksum; inputs whose last byte is odd get every complete chunk's CRC recomputed first,
// which lets damaged headers and image data reach the decoder proper.
#include "chartd/sandbox/ReadMessages.h"
#include "chartd/sandbox/ReadWork.h"

#include <zlib.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Small enough that a picture at the bound is read in milliseconds.
constexpr std::size_t kFuzzMaxPixels = 256 * 256;
// Enough for a picture at that bound; a progressive JPEG beyond it is refused for its memory.
constexpr std::size_t kFuzzMemory = std::size_t(4) << 20;

std::uint32_t readBigEndian(const unsigned char* p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

void fixChunkChecksums(std::string& png)
{
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        auto* bytes = reinterpret_cast<unsigned char*>(png.data());
        const std::uint32_t length = readBigEndian(bytes + at);
        if (length > png.size() - at - 12)
            return;
        const std::uint32_t crc = std::uint32_t(crc32(0, bytes + at + 4, uInt(length + 4)));
        for (int i = 0; i < 4; ++i)
            bytes[at + 8 + length + i] = static_cast<unsigned char>(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string file(reinterpret_cast<const char*>(data), size);
    if (size > 8 && (data[size - 1] & 1) != 0 && file.compare(0, 4, "\x89PNG") == 0)
        fixChunkChecksums(file);
    chartd::ReadLimits limits;
    limits.maxPixels = kFuzzMaxPixels;
    limits.memory = kFuzzMemory;
    const chartd::ReadReply reply =
        chartd::readPictureJob(std::move(file), limits, std::chrono::steady_clock::now() + std::chrono::seconds(1));
    if (reply.kind == chartd::ReadReplyKind::Refused && (reply.texts.size() != 1 || reply.texts[0].empty()))
        std::abort();  // a refusal always says why
    const std::optional<chartd::ReadReply> back = chartd::decodeReadReply(chartd::encodeReadReply(reply));
    if (!back || back->kind != reply.kind || back->texts != reply.texts)
        std::abort();
    return 0;
}
