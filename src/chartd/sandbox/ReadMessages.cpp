#include "chartd/sandbox/ReadMessages.h"

#include <algorithm>

namespace chartd {
namespace {

constexpr std::string_view kJobTag = "CRJ1";
constexpr std::string_view kReplyTag = "CRR1";

void appendU32(std::string& out, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i) & 0xFFu);
}

std::uint32_t readU32(std::string_view bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= std::uint32_t(std::uint8_t(bytes[at + std::size_t(i)])) << (8 * i);
    return value;
}

// The longest prefix of text of at most `limit` bytes that ends on a UTF-8 character boundary.
std::string_view cutAtCharacter(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (std::uint8_t(text[end]) & 0xC0u) == 0x80u)
        --end;
    return text.substr(0, end);
}

struct ReplyHeader {
    ReadReplyKind kind;
    std::uint32_t count;
    std::uint32_t bodyBytes;
};

std::optional<ReplyHeader> decodeReplyHeader(std::string_view header)
{
    if (header.size() < kReadReplyHeaderBytes || header.substr(0, 4) != kReplyTag)
        return std::nullopt;
    const auto kind = std::uint8_t(header[4]);
    if (kind > std::uint8_t(ReadReplyKind::Refused))
        return std::nullopt;
    const ReplyHeader decoded{ReadReplyKind(kind), readU32(header, 5), readU32(header, 9)};
    if (decoded.count > kMaxReplyTexts || decoded.bodyBytes > kMaxReplyBytes ||
        std::size_t(decoded.count) * 4 > decoded.bodyBytes)
        return std::nullopt;
    if (decoded.kind == ReadReplyKind::Refused && decoded.count != 1)
        return std::nullopt;
    return decoded;
}

}  // namespace

std::string encodeReadJobHeader(std::chrono::milliseconds budget, std::size_t fileBytes)
{
    std::string header(kJobTag);
    appendU32(header, std::uint32_t(std::clamp<std::int64_t>(budget.count(), 0, UINT32_MAX)));
    appendU32(header, std::uint32_t(std::min<std::size_t>(fileBytes, UINT32_MAX)));
    return header;
}

std::optional<ReadJobHeader> decodeReadJobHeader(std::string_view header, std::size_t maxFileBytes)
{
    if (header.size() != kReadJobHeaderBytes || header.substr(0, 4) != kJobTag)
        return std::nullopt;
    ReadJobHeader decoded;
    decoded.budget = std::chrono::milliseconds(readU32(header, 4));
    decoded.fileBytes = readU32(header, 8);
    if (decoded.fileBytes > maxFileBytes)
        return std::nullopt;
    return decoded;
}

std::string encodeReadReply(const ReadReply& reply)
{
    std::string body;
    std::uint32_t count = 0;
    for (const std::string& text : reply.texts) {
        const std::string_view kept = cutAtCharacter(text, kMaxReplyText);
        if (count == kMaxReplyTexts || body.size() + 4 + kept.size() > kMaxReplyBytes)
            break;
        appendU32(body, std::uint32_t(kept.size()));
        body += kept;
        ++count;
    }
    std::string message(kReplyTag);
    message += char(reply.kind);
    appendU32(message, count);
    appendU32(message, std::uint32_t(body.size()));
    message += body;
    return message;
}

std::optional<std::size_t> readReplyBodyBytes(std::string_view header)
{
    const std::optional<ReplyHeader> decoded = decodeReplyHeader(header);
    if (!decoded)
        return std::nullopt;
    return decoded->bodyBytes;
}

std::optional<ReadReply> decodeReadReply(std::string_view message)
{
    const std::optional<ReplyHeader> header = decodeReplyHeader(message);
    if (!header || message.size() != kReadReplyHeaderBytes + header->bodyBytes)
        return std::nullopt;
    ReadReply reply;
    reply.kind = header->kind;
    std::size_t at = kReadReplyHeaderBytes;
    for (std::uint32_t i = 0; i < header->count; ++i) {
        if (message.size() - at < 4)
            return std::nullopt;
        const std::uint32_t length = readU32(message, at);
        at += 4;
        if (length > kMaxReplyText || message.size() - at < length)
            return std::nullopt;
        reply.texts.emplace_back(message.substr(at, length));
        at += length;
    }
    if (at != message.size())
        return std::nullopt;
    return reply;
}

}  // namespace chartd
