// Feeds arbitrary client bytes (a method, a request-target, a POST body) to the access log's line
// maker: the line is always eight fields of printable ASCII separated by single spaces, with no
// byte a terminal or a log reader could take for a line break or an escape sequence.
#include "chartd/ops/AccessLog.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The input is the method, the target and the body, separated by the first two zero bytes.
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        const std::size_t end = i < 2 ? rest.find('\0') : std::string_view::npos;
        parts[i] = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    }
    chartd::AccessRecord record;
    record.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1747733400123));
    record.client = "127.0.0.1";
    record.method = parts[0];
    record.target = parts[1];
    record.body = parts[2];
    record.status = size % 2 == 0 ? 200 : 0;
    record.took = std::chrono::microseconds(size);
    const std::string line = chartd::accessLogLine(record);

    int spaces = 0;
    for (const char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x7f)
            std::abort();
        spaces += c == ' ' ? 1 : 0;
    }
    if (spaces != 7 || line.find("  ") != std::string::npos || line.back() == ' ')
        std::abort();
    return 0;
}
