#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace chartd {

// The header values chartd writes and reads, without any HTTP library.

// Whether an If-None-Match value names the entity tag: a comma-separated list compared weakly
// (W/"x" names "x"), spaces and tabs around each entry ignored, and "*" naming any tag.
bool ifNoneMatchNames(std::string_view ifNoneMatch, std::string_view etag);

// Whether a Content-Type value is application/x-www-form-urlencoded: the media type in any letter
// case, spaces before its parameters ignored, the parameters themselves not looked at.
bool isFormContentType(std::string_view contentType);

// What a POST body is, by its Content-Type.
enum class BodyKind {
    Form,       // application/x-www-form-urlencoded: the parameters
    Utf8Text,   // text/plain with no charset parameter or charset=utf-8: the text to encode
    OtherText,  // text/plain in another character set
    Other,
};

// The kind of body a Content-Type value announces: media types and parameter names in any letter
// case, spaces and tabs around them ignored, a charset value bare or quoted.
BodyKind bodyKindOf(std::string_view contentType);

// Whether an Accept-Encoding value takes gzip: "gzip" (or "x-gzip") listed without q=0, or,
// gzip not listed, "*" without q=0. Codings in any letter case, spaces and tabs ignored; q values
// such as 0, 0.0 and 0.000 refuse.
bool acceptsGzip(std::string_view acceptEncoding);

// Whether a Content-Length value (decimal digits, as the HTTP library has already checked)
// declares more than limit bytes. A value too large for 64 bits does; a value without leading
// digits counts as zero.
bool declaresMoreThan(std::string_view contentLength, std::uint64_t limit);

}  // namespace chartd
