#pragma once

#include "chartd/ops/Metrics.h"
#include "chartd/read/GrayPicture.h"

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chartd {

// The largest upload the read command takes by default (1 MiB, as the public service allows).
inline constexpr std::size_t kReadMaxBytes = 1024 * 1024;

// How uploads are read: their size, their pixels, the readers and the time they may take.
struct ReadSettings {
    std::size_t maxBytes = kReadMaxBytes;     // request body, multipart framing included
    std::size_t maxPixels = kMaxReadPixels;   // width x height of the picture
    unsigned threads = 2;                     // readers, beside the threads that serve charts (>= 1)
    std::size_t queue = 8;                    // uploads waiting for a reader; more get 503
    unsigned maxUploads = 32;                 // uploads being received or read at once; more get
                                              // 503 from their headers (memory: maxUploads x maxBytes)
    std::chrono::milliseconds deadline{10'000};  // from the end of the body: waiting for a reader
                                                 // and decoding the picture, before the codes are sought
};

// The answer to one read-qr-code request.
struct ReadResult {
    unsigned status = 0;                      // 200, 400, 503 or 500
    std::string body;                         // the JSON or XML answer, or a one-line reason
    bool isText = false;                      // body is a reason, sent as text/plain
    const char* contentType = nullptr;        // for an answer that is not a reason
    std::optional<std::size_t> uploadBytes;   // the picture's size, once the form was read
    std::optional<std::size_t> codesFound;    // once it was read
    ReadOutcome outcome = ReadOutcome::Refused;
};

// The reason given when a request names a fileurl.
inline constexpr const char* kFileUrlRefused =
    "fileurl is not supported: chartd fetches nothing from other hosts; upload the picture in the form field file";

// Reads the picture uploaded in a multipart/form-data body (boundary from its Content-Type) and
// answers with the texts of its QR codes in the format the form's or the query's outputformat
// names. A form without a file part, with a fileurl part, a malformed form or an unreadable
// picture gives 400 with the reason; bodyEnded + settings.deadline passed before the codes are
// sought gives 503. Never throws.
ReadResult readUpload(std::string_view body, std::string_view boundary, std::string_view query,
                      const ReadSettings& settings, std::chrono::steady_clock::time_point bodyEnded) noexcept;

// A 503 result for an upload that no reader could take.
ReadResult readerUnavailable(const std::string& reason);

}  // namespace chartd
