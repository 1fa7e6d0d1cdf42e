#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>

#include "Internet.h"

class TMemoryStream;

// The largest response body a download keeps; a body that grows past it raises EOutOfMemory.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024 * 1024;

// Size of the buffer each read of the body fills.
inline constexpr std::size_t kReadBufferBytes = 1024 * 1024;

// What the server said about the body a download stored, beside the body itself.
struct DownloadedResponse {
    unsigned long status = 0;  // the HTTP status code; 0 when no response was opened
    std::string contentType;   // the Content-Type header value; empty when there was none
    // Why the download stopped short: no response opened, or its body ended in a failure.
    // None when the body arrived whole.
    InternetFailure failure = InternetFailure::None;
    InternetTimeouts timeouts;  // the time limits the download ran with
};

// Asks the chart service for the QR picture of text with these options and leaves the
// response body in target, and its status, content type and any failure in *response when
// response is not null. A network failure raises nothing: target is left as the download left
// it (empty when nothing arrived). When stop is triggered (from any thread) the download is
// abandoned within a few milliseconds, with failure Cancelled. Throws EOutOfMemory when memory
// runs out or the body outgrows kMaxBodyBytes.
void FetchQRImage(std::uint16_t width, std::uint16_t height, std::uint8_t levelIndex,
                  std::u16string_view margin, std::u16string_view encoding,
                  std::u16string_view text, TMemoryStream& target,
                  DownloadedResponse* response = nullptr, std::stop_token stop = {});

// GETs url, fresh from the server, and appends the body to target from its start, in reads
// of up to kReadBufferBytes; when response is not null, sets it to the response's status and
// content type (left as they were when the URL cannot be opened), the time limits used and
// why the download stopped short, if it did. Failing to open the URL leaves target untouched;
// a read that fails halfway keeps the bytes so far. stop as for FetchQRImage. Throws
// EOutOfMemory as FetchQRImage does, after releasing every handle and buffer.
void DownloadToStream(const std::string& url, TMemoryStream& target, DownloadedResponse* response = nullptr,
                      std::stop_token stop = {});
