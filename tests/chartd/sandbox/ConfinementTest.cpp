// A confined read worker, tried from inside: every way out that reading a picture does not need
// fails, and what it needs (its socket, memory without execution) still works; it dies with its
// parent. Each case confines a child process of its own.
#include "SanitizedBuild.h"

#include "chartd/sandbox/Confinement.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kMemory = std::size_t(64) << 20;

std::string errnoName(int error)
{
    switch (error) {
    case 0: return "ok";
    case EPERM: return "EPERM";
    case ENOMEM: return "ENOMEM";
    default: return std::to_string(error);
    }
}

// What the confined child tried, one "name=outcome" line each, written to its socket.
std::string probe(const char* name, bool failed, int error)
{
    return std::string(name) + "=" + (failed ? errnoName(error) : "ok") + "\n";
}

std::string tryEverything()
{
    std::string out;
    errno = 0;
    const int file = open("/proc/self/status", O_RDONLY);
    out += probe("open a file", file < 0, errno);
    errno = 0;
    const int inet = socket(AF_INET, SOCK_STREAM, 0);
    out += probe("open a TCP socket", inet < 0, errno);
    errno = 0;
    const int local = socket(AF_UNIX, SOCK_STREAM, 0);
    out += probe("open a local socket", local < 0, errno);
    errno = 0;
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    out += probe("start a process", child < 0, errno);
    errno = 0;
    char* const argv[] = {const_cast<char*>("true"), nullptr};
    execv("/bin/true", argv);
    out += probe("run a program", true, errno);
    errno = 0;
    void* code = mmap(nullptr, 4096, PROT_READ | PROT_WRITE | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    out += probe("map executable memory", code == MAP_FAILED, errno);
    errno = 0;
    const int signalled = kill(getppid(), 0);
    out += probe("signal the parent", signalled != 0, errno);
    errno = 0;
    const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
    const int raised = setrlimit(RLIMIT_CPU, &unlimited);
    out += probe("lift a limit", raised != 0, errno);
    errno = 0;
    void* data = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    out += probe("map memory", data == MAP_FAILED, errno);
    bool small = true;
    try {
        std::unique_ptr<char[]> block(new char[16 << 20]);
        block[0] = 1;
    } catch (const std::bad_alloc&) {
        small = false;
    }
    out += std::string("allocate 16 MiB=") + (small ? "ok" : "bad_alloc") + "\n";
    bool large = true;
    try {
        std::unique_ptr<char[]> block(new char[kMemory + (16 << 20)]);
        block[0] = 1;
    } catch (const std::bad_alloc&) {
        large = false;
    }
    out += std::string("allocate beyond the limit=") + (large ? "ok" : "bad_alloc") + "\n";
    return out;
}

// Runs `inChild` in a confined child with a socket on descriptor 3; returns what it wrote there.
std::string confinedChild(const std::function<std::string()>& inChild)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
        return "socketpair failed";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pair[1], chartd::kReadWorkerSocket);
        std::string out;
        try {
            chartd::Confinement confinement;
            confinement.memory = kMemory;
            confinement.cpu = std::chrono::seconds(5);
            chartd::confineReadWorker(confinement, long(getppid()));
            out = inChild();
        } catch (const std::exception& error) {
            out = std::string("confinement failed: ") + error.what();
        }
        [[maybe_unused]] const ssize_t written = write(chartd::kReadWorkerSocket, out.data(), out.size());
        _exit(0);
    }
    close(pair[1]);
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = read(pair[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(n));
    close(pair[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

std::map<std::string, std::string> lines(const std::string& text)
{
    std::map<std::string, std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        const std::size_t equals = line.find('=');
        out[line.substr(0, equals)] = equals == std::string::npos ? "" : line.substr(equals + 1);
        start = end == std::string::npos ? text.size() : end + 1;
    }
    return out;
}

TEST(Confinement, OnlyWhatReadingNeedsIsLeft)
{
    const std::map<std::string, std::string> outcomes = lines(confinedChild(&tryEverything));
    struct Case {
        const char* name;
        const char* expected;
    };
    const Case cases[] = {
        {"open a file", "EPERM"},
        {"open a TCP socket", "EPERM"},
        {"open a local socket", "EPERM"},
        {"start a process", "EPERM"},
        {"run a program", "EPERM"},
        {"map executable memory", "EPERM"},
        {"signal the parent", "EPERM"},
        {"lift a limit", "EPERM"},
        {"map memory", "ok"},
        {"allocate 16 MiB", "ok"},
#ifndef GLYPHON_SANITIZED_BUILD
        {"allocate beyond the limit", "bad_alloc"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto found = outcomes.find(c.name);
        ASSERT_NE(found, outcomes.end()) << "not tried; the child said: " << outcomes.begin()->first;
        EXPECT_EQ(found->second, c.expected);
    }
}

TEST(Confinement, AWorkerWhoseParentIsGoneDoesNotStart)
{
    const std::string said = confinedChild([] { return std::string("confined"); });
    EXPECT_EQ(said, "confined");
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pair[1], chartd::kReadWorkerSocket);
        try {
            chartd::confineReadWorker({kMemory, std::chrono::seconds(5)}, long(getppid()) + 1);
        } catch (const chartd::ConfinementError& error) {
            _exit(std::strstr(error.what(), "parent is gone") ? 7 : 8);
        }
        _exit(9);
    }
    close(pair[1]);
    close(pair[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 7);
}

TEST(Confinement, AWorkerDiesWithItsParent)
{
    // This process adopts orphans, so that it can watch the worker once its parent is gone.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0), 0);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t parent = fork();
    if (parent == 0) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0)
            _exit(1);
        const pid_t worker = fork();
        if (worker == 0) {
            dup2(pair[1], chartd::kReadWorkerSocket);
            try {
                chartd::confineReadWorker({kMemory, std::chrono::seconds(30)}, long(getppid()));
            } catch (...) {
                _exit(1);
            }
            char ready = 'R';
            [[maybe_unused]] const ssize_t written = write(chartd::kReadWorkerSocket, &ready, 1);
            // Busy as with a long search, never looking at its socket: only the parent's death
            // (or the processor time limit, long after this test gives up) ends it.
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        char ready = 0;
        if (read(pair[0], &ready, 1) != 1)
            _exit(1);
        [[maybe_unused]] const ssize_t written = write(report[1], &worker, sizeof worker);
        _exit(0);
    }
    close(report[1]);
    pid_t worker = -1;
    ASSERT_EQ(read(report[0], &worker, sizeof worker), ssize_t(sizeof worker));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(parent, &status, 0), parent);
    pid_t reaped = 0;
    for (int i = 0; i < 500 && reaped == 0; ++i) {
        reaped = waitpid(worker, &status, WNOHANG);
        if (reaped == 0)
            std::this_thread::sleep_for(20ms);
    }
    if (reaped == 0) {
        kill(worker, SIGKILL);
        waitpid(worker, &status, 0);
        FAIL() << "the worker outlived its parent";
    }
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
