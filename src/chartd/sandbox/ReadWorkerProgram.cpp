#include "chartd/sandbox/ReadWorkerProgram.h"

#include "chartd/sandbox/Confinement.h"
#include "chartd/sandbox/ReadMessages.h"
#include "chartd/sandbox/ReadWork.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chartd {
namespace {

constexpr std::string_view kName = "chartd-read-worker";

void say(std::string_view line) noexcept
{
    std::string text(kName);
    text += ": ";
    text += line;
    text += '\n';
    // A last word on standard error; nothing to do when it cannot be written.
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
}

std::optional<unsigned long long> number(const char* text)
{
    const std::string_view digits(text);
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

bool readAll(std::string& out, std::size_t count)
{
    const std::size_t start = out.size();
    out.resize(start + count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = read(kReadWorkerSocket, out.data() + start + got, count - got);
        if (n > 0)
            got += std::size_t(n);
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

bool writeAll(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = write(kReadWorkerSocket, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(std::size_t(n));
        else if (n == 0 || errno != EINTR)
            return false;
    }
    return true;
}

}  // namespace

int runReadWorker(int argc, char** argv)
{
    std::optional<unsigned long long> values[5];
    bool valid = argc == 6;
    for (int i = 0; valid && i < 5; ++i) {
        values[i] = number(argv[i + 1]);
        valid = values[i].has_value();
    }
    if (!valid) {
        say("usage: chartd-read-worker MEMORY MAX_PIXELS MAX_FILE_BYTES CPU_SECONDS PARENT_PID "
            "(started by chartd, with its socket on descriptor 3)");
        return 2;
    }
    ReadLimits limits;
    limits.memory = std::size_t(*values[0]);
    limits.maxPixels = std::size_t(*values[1]);
    const auto maxFileBytes = std::size_t(*values[2]);
    Confinement confinement;
    confinement.memory = limits.memory;
    confinement.cpu = std::chrono::seconds(*values[3]);
    try {
        confineReadWorker(confinement, long(*values[4]));
    } catch (const ConfinementError& error) {
        say(std::string("cannot confine the reader: ") + error.what());
        return 3;
    }
    if (!writeAll("R"))
        return 1;

    std::string header;
    if (!readAll(header, kReadJobHeaderBytes))
        return 1;
    const std::optional<ReadJobHeader> job = decodeReadJobHeader(header, maxFileBytes);
    if (!job)
        return 1;
    std::string file;
    if (!readAll(file, job->fileBytes))
        return 1;
    const auto stopBy = std::chrono::steady_clock::now() + job->budget;
    const ReadReply reply = readPictureJob(std::move(file), limits, stopBy);
    return writeAll(encodeReadReply(reply)) ? 0 : 1;
}

}  // namespace chartd
