#pragma once

#include <string>
#include <string_view>

namespace chartd {

// A chart ready to send: the picture file (or the text of a validate answer), its strong entity
// tag and its Content-Type.
struct RenderedChart {
    std::string body;
    std::string etag;  // quoted, as it goes into an ETag header: "\"0123456789abcdef\""
    const char* contentType = "image/png";  // a string that outlives the chart
};

// A strong entity tag for a body: its 64-bit FNV-1a hash in 16 lower-case hexadecimal digits,
// quoted as it goes into an ETag header ("\"0123456789abcdef\""). The same bytes give the same
// tag in every run and build, which caches that revalidate rely on.
std::string entityTag(std::string_view body);

// The chart for a body: the body with its entityTag and the given Content-Type.
RenderedChart withEntityTag(std::string body, const char* contentType = "image/png");

}  // namespace chartd
