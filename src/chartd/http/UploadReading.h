#pragma once

#include "chartd/ops/Metrics.h"
#include "chartd/read/GrayPicture.h"
#include "chartd/sandbox/ReadWork.h"
#include "chartd/sandbox/ReadWorker.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace chartd {

// The largest upload the read command takes by default (1 MiB, as the public service allows).
inline constexpr std::size_t kReadMaxBytes = 1024 * 1024;

// How uploads are read: their size, their pixels, the workers that read them and the time and
// memory each read may take, and how many uploads may be received at once.
struct ReadSettings {
    std::size_t maxBytes = kReadMaxBytes;     // request body, multipart framing included
    std::size_t maxPixels = kMaxReadPixels;   // width x height of the picture
    unsigned workers = 2;                     // worker processes reading at once; 0 turns reading off
    std::size_t memory = kDefaultReadMemory;  // what one worker may take for one picture
    std::size_t queue = 8;                    // uploads waiting for a worker; more get 503
    unsigned maxUploads = 32;                 // uploads being received or read at once; more get
                                              // 503 from their headers
    unsigned maxUploadsPerClient = 4;         // of those, from one client address (IPv6: one /64)
    // An upload's body must come at this many bytes a second on average, counted from its
    // headers once `uploadGrace` has passed; a slower one is cut.
    std::size_t minUploadRate = 1024;
    std::chrono::milliseconds uploadGrace{4000};
    // From the end of the body to the answer: waiting for a worker, decoding and searching. The
    // worker is killed when it runs out.
    std::chrono::milliseconds deadline{10'000};
    std::string workerProgram;                // empty: defaultReadWorkerProgram()
    // Called once the read pool has stopped, before the HTTP side stops (tests widen that window).
    std::function<void()> afterPoolStop;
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

// Reads a picture in a worker until a deadline: ReadPool::Reader::read, or a test's own.
using PictureReader =
    std::function<ReadWorker::Outcome(std::string_view file, std::chrono::steady_clock::time_point deadline)>;

// Reads the picture uploaded in a multipart/form-data body (boundary from its Content-Type) with
// `reader` and answers with the texts of its QR codes in the format that the query's
// outputformat names, or else the form's. A form without a file part, with a fileurl part, a
// malformed form or a picture the worker refuses gives 400 with the reason; bodyEnded +
// settings.deadline passed before the worker began, the worker killed at it, or no worker to be
// had, gives 503; a worker that died gives 500. Never throws.
ReadResult readUpload(std::string_view body, std::string_view boundary, std::string_view query,
                      const ReadSettings& settings, std::chrono::steady_clock::time_point bodyEnded,
                      const PictureReader& reader) noexcept;

// A 503 result for an upload that no reader could take.
ReadResult readerUnavailable(const std::string& reason);

}  // namespace chartd
