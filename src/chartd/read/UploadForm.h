#pragma once

#include <optional>
#include <string_view>

namespace chartd {

// What a read-qr-code upload carries, as views into the body it was parsed from.
struct UploadForm {
    std::optional<std::string_view> file;          // the content of the part named "file"
    bool hasFileUrl = false;                       // a part named "fileurl" was sent
    std::optional<std::string_view> outputFormat;  // the content of the part named "outputformat"
};

// The boundary parameter of a multipart/form-data Content-Type header (quoted or not; the type
// and parameter names in any letter case). Throws UploadRefused when the type is another one or
// the boundary is missing, empty or longer than the 70 characters multipart allows.
std::string_view multipartBoundary(std::string_view contentType);

// Splits a multipart/form-data body at `boundary` and picks out the parts read-qr-code knows
// (file, fileurl, outputformat; others are skipped). A preamble before the first delimiter and an
// epilogue after the closing one are ignored. Throws UploadRefused, naming what is wrong, when the
// body does not start with a delimiter, a part has no blank line after its headers or no
// Content-Disposition naming it as form-data, the closing delimiter is missing, or there are more
// than 32 parts or a part's headers exceed 8 KiB. The first of several parts with one name counts.
UploadForm parseUploadForm(std::string_view body, std::string_view boundary);

}  // namespace chartd
