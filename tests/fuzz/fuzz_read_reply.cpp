// Reads arbitrary bytes as a read worker's reply, as chartd does with whatever comes back over a
// worker's socket (a worker that a picture took over could send anything): either nothing, or a
// reply within the bounds that is written back to exactly the same bytes. Never a crash, a hang
// or an allocation beyond the bounds.
#include "chartd/sandbox/ReadMessages.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view message(reinterpret_cast<const char*>(data), size);
    const std::optional<std::size_t> body =
        message.size() >= chartd::kReadReplyHeaderBytes
            ? chartd::readReplyBodyBytes(message.substr(0, chartd::kReadReplyHeaderBytes))
            : std::nullopt;
    const std::optional<chartd::ReadReply> reply = chartd::decodeReadReply(message);
    if (!reply)
        return 0;
    if (!body || *body + chartd::kReadReplyHeaderBytes != message.size())
        std::abort();  // the header read alone promised another length
    if (reply->texts.size() > chartd::kMaxReplyTexts)
        std::abort();
    for (const std::string& text : reply->texts) {
        if (text.size() > chartd::kMaxReplyText)
            std::abort();
    }
    if (chartd::encodeReadReply(*reply) != message)
        std::abort();
    return 0;
}
