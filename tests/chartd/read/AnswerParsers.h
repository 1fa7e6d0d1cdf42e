#pragma once

#include <optional>
#include <string>

namespace chartd::test {

// Independent judges of read-qr-code's answers, each run as its own process on the answer's bytes.

// Nothing when python3 decodes the bytes as UTF-8 with errors='strict' and its json module parses
// the text; otherwise what python3 said.
std::optional<std::string> jsonParseError(const std::string& answer);

// Nothing when `xmllint --noout` finds the bytes a well-formed XML document; otherwise what
// xmllint said.
std::optional<std::string> xmlParseError(const std::string& answer);

}  // namespace chartd::test
