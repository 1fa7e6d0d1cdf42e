#pragma once

#include "chartd/read/GrayPicture.h"
#include "chartd/sandbox/ReadMessages.h"

#include <chrono>
#include <cstddef>
#include <string>

namespace chartd {

// What a read worker may take for one picture by default: enough for a picture at the pixel bound
// (16 megapixels: its gray copy, and ZXing's binarised copy and smaller layers beside it), not
// enough for a progressive colour JPEG of that size (two bytes a pixel and component at once).
inline constexpr std::size_t kDefaultReadMemory = std::size_t(48) << 20;

// The limits one read works within.
struct ReadLimits {
    std::size_t maxPixels = kMaxReadPixels;  // width x height
    // The bytes one read may take (the file, the decoder's buffers, the gray picture, the search),
    // as the worker's address space limit holds it; decoding is held to what is left of it once
    // the file is counted.
    std::size_t memory = kDefaultReadMemory;
};

// A worker's whole job: decodes the picture within `limits` and seeks its QR codes, starting no
// new search pass after `stopBy`. Never throws: a picture that cannot be read gives Refused with
// the reason (a corrupt file, too many pixels, more memory than limits.memory), anything else
// that goes wrong gives Refused saying the picture could not be read.
ReadReply readPictureJob(std::string file, const ReadLimits& limits, std::chrono::steady_clock::time_point stopBy) noexcept;

}  // namespace chartd
