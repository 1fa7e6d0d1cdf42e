#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace load {

// The built chartd program run as a child process on 127.0.0.1 with a free port, with any
// further options given.
// The constructor returns once chartd has printed its listening line; it throws
// std::runtime_error when the program cannot be started or exits before that.
// The destructor stops it with SIGTERM and reaps it.
class ChartdProcess {
public:
    explicit ChartdProcess(const std::string& program, const std::vector<std::string>& options = {});
    ~ChartdProcess();
    ChartdProcess(const ChartdProcess&) = delete;
    ChartdProcess& operator=(const ChartdProcess&) = delete;

    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // Sends SIGTERM and waits up to `limit` for the process to end; true when it did. The
    // destructor reaps it either way.
    bool stopWithin(std::chrono::milliseconds limit);

    // Resident memory of the process now (VmRSS), in KiB.
    long residentKiB() const;
    // Descriptors the process holds now (entries of its fd table).
    int openDescriptors() const;

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

}  // namespace load
