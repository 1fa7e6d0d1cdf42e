#include "ChartdProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace load {
namespace {

struct DirClose {
    void operator()(DIR* dir) const noexcept { closedir(dir); }
};

// Reads standard output up to the first line, waiting at most `limit`.
std::string readFirstLine(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    char c = 0;
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || poll(&pfd, 1, int(left.count())) <= 0)
            throw std::runtime_error("chartd printed no listening line in time");
        const ssize_t got = read(fd, &c, 1);
        if (got <= 0)
            throw std::runtime_error("chartd exited before listening");
        if (c == '\n')
            return line;
        line += c;
    }
}

}  // namespace

ChartdProcess::ChartdProcess(const std::string& program, const std::vector<std::string>& options)
{
    std::vector<std::string> arguments{program, "--listen", "127.0.0.1:0"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    m_pid = fork();
    if (m_pid < 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("fork failed");
    }
    if (m_pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    try {
        const std::string line = readFirstLine(out[0], std::chrono::seconds(10));
        const std::string prefix = "chartd listening on http://127.0.0.1:";
        if (line.compare(0, prefix.size(), prefix) != 0)
            throw std::runtime_error("unexpected first line from chartd: " + line);
        m_port = static_cast<std::uint16_t>(std::stoul(line.substr(prefix.size())));
    } catch (...) {
        close(out[0]);
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        throw;
    }
    close(out[0]);
}

ChartdProcess::~ChartdProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGTERM);
        waitpid(m_pid, nullptr, 0);
    }
}

bool ChartdProcess::stopWithin(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return true;
    kill(m_pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) {
            m_pid = -1;
            return true;
        }
        usleep(10000);
    }
    return false;
}

long ChartdProcess::residentKiB() const
{
    std::ifstream status("/proc/" + std::to_string(m_pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kib = -1;
            status >> kib;
            return kib;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

int ChartdProcess::openDescriptors() const
{
    std::unique_ptr<DIR, DirClose> dir(opendir(("/proc/" + std::to_string(m_pid) + "/fd").c_str()));
    if (!dir)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(dir.get())) {
        if (entry->d_name[0] != '.')
            ++count;
    }
    return count;
}

}  // namespace load
