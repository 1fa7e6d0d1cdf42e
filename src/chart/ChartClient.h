#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

class TMemoryStream;

// The largest response body a download keeps; a body that grows past it raises EOutOfMemory.
inline constexpr std::size_t kMaxBodyBytes = 64u * 1024 * 1024;

// Size of the buffer each read of the body fills.
inline constexpr std::size_t kReadBufferBytes = 1024 * 1024;

// Asks the chart service for the QR picture of text with these options and leaves the
// response body in target. A network failure raises nothing: target is left as the download
// left it (empty when nothing arrived). Throws EOutOfMemory when memory runs out or the body
// outgrows kMaxBodyBytes.
void FetchQRImage(std::uint16_t width, std::uint16_t height, std::uint8_t levelIndex,
                  std::u16string_view margin, std::u16string_view encoding,
                  std::u16string_view text, TMemoryStream& target);

// GETs url, fresh from the server, and appends the body to target from its start, in reads
// of up to kReadBufferBytes. Failing to open the URL leaves target untouched; a read that
// fails halfway keeps the bytes so far. Throws EOutOfMemory as FetchQRImage does, after
// releasing every handle and buffer.
void DownloadToStream(const std::string& url, TMemoryStream& target);
