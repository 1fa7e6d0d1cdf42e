#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chartd {

// What chartd and a read worker say to each other over their socket: one job, then one reply.
// Both are framed with a four-byte tag and little-endian lengths, so that either side can read a
// message whole without trusting the other's bytes beyond the bounds below.

// A picture to read, and the time its search may take (the worker's own budget: chartd kills the
// worker at the hard deadline, a little later).
struct ReadJob {
    std::chrono::milliseconds budget{0};
    std::string file;  // the uploaded picture's bytes
};

// How a read ended in the worker.
enum class ReadReplyKind : std::uint8_t {
    Texts = 0,    // the picture was read: `texts` holds the codes found, possibly none
    Refused = 1,  // the picture cannot be read as sent: `texts` holds one reason (answered 400)
};

struct ReadReply {
    ReadReplyKind kind = ReadReplyKind::Texts;
    std::vector<std::string> texts;
};

// The most bytes of a reply chartd takes (a picture at the pixel bound holds at most some ten
// thousand small codes), of one text in it (a QR symbol holds 7089 characters at most, each
// at most four bytes of UTF-8), and the most texts.
inline constexpr std::size_t kMaxReplyBytes = 16 * 1024 * 1024;
inline constexpr std::size_t kMaxReplyText = 64 * 1024;
inline constexpr std::size_t kMaxReplyTexts = 65536;

// The bytes of the job's header (tag, budget, file length); the file follows it.
inline constexpr std::size_t kReadJobHeaderBytes = 12;
// The bytes of a reply's header (tag, kind, text count, total length of what follows).
inline constexpr std::size_t kReadReplyHeaderBytes = 13;

// The job's header for a file of `fileBytes` bytes; the file's bytes follow it unchanged.
std::string encodeReadJobHeader(std::chrono::milliseconds budget, std::size_t fileBytes);

// The header's budget and file length; nothing when `header` (kReadJobHeaderBytes long) is not a
// job's header or its file is longer than maxFileBytes.
struct ReadJobHeader {
    std::chrono::milliseconds budget{0};
    std::size_t fileBytes = 0;
};
std::optional<ReadJobHeader> decodeReadJobHeader(std::string_view header, std::size_t maxFileBytes);

// The whole reply. Texts longer than kMaxReplyText are cut there (on a UTF-8 character
// boundary); texts beyond kMaxReplyTexts, or beyond kMaxReplyBytes in all, are left out.
std::string encodeReadReply(const ReadReply& reply);

// The length of what follows the header, from a reply's header (kReadReplyHeaderBytes long);
// nothing when it is not a reply's header or it announces more than the bounds above allow.
std::optional<std::size_t> readReplyBodyBytes(std::string_view header);

// A whole reply (header and body) read back; nothing when it is malformed or beyond the bounds.
std::optional<ReadReply> decodeReadReply(std::string_view message);

}  // namespace chartd
