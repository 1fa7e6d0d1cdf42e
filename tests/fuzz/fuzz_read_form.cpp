// Parses arbitrary bytes as a read-qr-code upload: the first line is the Content-Type header,
// the rest the multipart body. Either the form's parts, each a view inside the body, or
// UploadRefused; never a crash, a hang or a read outside the body.
#include "chartd/read/UploadForm.h"
#include "chartd/read/UploadRefused.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void checkInside(std::string_view part, std::string_view body)
{
    if (part.data() < body.data() || part.data() + part.size() > body.data() + body.size())
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lineEnd = input.find('\n');
    if (lineEnd == std::string_view::npos)
        return 0;
    const std::string_view contentType = input.substr(0, lineEnd);
    const std::string_view body = input.substr(lineEnd + 1);
    try {
        const std::string_view boundary = chartd::multipartBoundary(contentType);
        if (boundary.empty() || boundary.size() > 70)
            std::abort();
        const chartd::UploadForm form = chartd::parseUploadForm(body, boundary);
        if (form.file)
            checkInside(*form.file, body);
        if (form.outputFormat)
            checkInside(*form.outputFormat, body);
    } catch (const chartd::UploadRefused&) {
    }
    return 0;
}
