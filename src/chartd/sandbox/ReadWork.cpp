#include "chartd/sandbox/ReadWork.h"

#include "chartd/read/QrReading.h"
#include "chartd/read/UploadRefused.h"

#include <new>
#include <utility>

namespace chartd {
namespace {

// Beside the file and the picture: what libpng's, giflib's and ZXing's small allocations and
// the answer take.
constexpr std::size_t kReadReserve = std::size_t(2) << 20;

std::string mebibytes(std::size_t bytes)
{
    return std::to_string((bytes + (std::size_t(1) << 19)) >> 20) + " MiB";
}

ReadReply refused(std::string reason) noexcept
{
    ReadReply reply;
    reply.kind = ReadReplyKind::Refused;
    try {
        reply.texts.push_back(std::move(reason));
    } catch (...) {
        // Without memory for the reason the refusal goes out without one; chartd gives its own.
    }
    return reply;
}

}  // namespace

ReadReply readPictureJob(std::string file, const ReadLimits& limits, std::chrono::steady_clock::time_point stopBy) noexcept
{
    try {
        try {
            DecodeLimits decode;
            decode.maxPixels = limits.maxPixels;
            const std::size_t held = file.size() + kReadReserve;
            decode.maxBytes = limits.memory > held ? limits.memory - held : 1;
            GrayPicture picture = decodePicture(file, decode);
            // The file is not needed for the search: its memory goes back first.
            std::string().swap(file);
            ReadReply reply;
            reply.texts = readQrTexts(std::move(picture), stopBy);
            return reply;
        } catch (const std::bad_alloc&) {
            return refused("the picture needs more memory to read than the " + mebibytes(limits.memory) +
                           " a reader may take: send it with fewer pixels");
        }
    } catch (const UploadRefused& error) {
        return refused(error.what());
    } catch (...) {
        return refused("the picture could not be read");
    }
}

}  // namespace chartd
