#pragma once

#include <stdexcept>
#include <string>

namespace chartd {

// An upload that cannot be read: a malformed form, a missing part, a picture that is not PNG, GIF
// or JPEG, is truncated or corrupt, or is larger than reading allows. The message is one line that
// tells the client why; the HTTP side answers it with 400.
class UploadRefused : public std::runtime_error {
public:
    explicit UploadRefused(const std::string& reason) : std::runtime_error(reason) {}
};

}  // namespace chartd
