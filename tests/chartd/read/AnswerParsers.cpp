#include "AnswerParsers.h"

#include "TempFile.h"

#include <cstdlib>

namespace chartd::test {
namespace {

// Runs `program arguments file` on the bytes held in a temporary file; nothing when it exits with
// 0, otherwise its output.
std::optional<std::string> judge(const std::string& program, const std::string& arguments, const std::string& bytes)
{
    const TempFile in(bytes);
    const TempFile said;
    const std::string command = program + " " + arguments + " " + in.path() + " >" + said.path() + " 2>&1";
    if (std::system(command.c_str()) == 0)
        return std::nullopt;
    return command + ": " + said.contents();
}

}  // namespace

std::optional<std::string> jsonParseError(const std::string& answer)
{
    return judge(PYTHON3, "-c 'import json, sys; json.loads(open(sys.argv[1], \"rb\").read().decode(\"utf-8\", \"strict\"))'",
                 answer);
}

std::optional<std::string> xmlParseError(const std::string& answer)
{
    return judge(XMLLINT, "--noout", answer);
}

}  // namespace chartd::test
