#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

struct DownloadedResponse;

// The longest reason a refusal may give, in bytes of UTF-8, not counting a line end after it.
inline constexpr std::size_t kMaxRefusalReasonBytes = 200;

// What Generate shows for an answer that is no picture when the chart service said why it
// refused: "The chart service refused the request: <reason>". The service said why when the
// status is 400 or more and the body is text/plain (UTF-8 or US-ASCII, or no charset named)
// holding one line of printable text of at most kMaxRefusalReasonBytes bytes, which may end in
// a line feed or a carriage return and a line feed; that line is the reason. Any other answer
// (another status or media type, an empty, long, multi-line, ill-formed or control-holding
// body) gives nothing. Throws std::bad_alloc only.
std::optional<std::string> ServiceRefusalMessage(const DownloadedResponse& response,
                                                 std::span<const std::uint8_t> body);
