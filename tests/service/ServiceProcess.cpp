/*
 * Runs a program as a child with its standard output and error piped back, and gives tests
 * blocking waits on those streams, on the child's exit, on a unix datagram notify socket and on
 * loopback TCP ports. ServiceProcess spawns the child in its constructor. Each later wait drains
 * both pipes through readSome into m_output and m_errors, so waiting on one stream still collects
 * the other. Each stream keeps its own scan offset, so every complete line is examined at most
 * once across successive waits. NotifySocket and the free functions share no state with
 * ServiceProcess.
 */
#include "ServiceProcess.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <stdexcept>

// The parent's own environment, which is the base the child's variables are copied from.
extern char** environ;

namespace service {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0, so a passed deadline becomes a non-blocking poll rather than a negative timeout,
// which poll would treat as waiting forever.
int millisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// Matching is by prefix including the '=', so "NOTIFY_SOCKET=x" is dropped but "NOTIFY_SOCKET_X=1"
// is kept, because its first 14 characters differ.
bool isManagerVariable(std::string_view entry)
{
    for (std::string_view name : {"NOTIFY_SOCKET=", "LISTEN_FDS=", "LISTEN_PID=", "LISTEN_FDNAMES="}) {
        if (entry.substr(0, name.size()) == name)
            return true;
    }
    return false;
}

}  // namespace

ServiceProcess::ServiceProcess(std::vector<std::string> arguments, std::vector<std::string> environment)
{
    // Filtered inherited variables come first and the caller's follow, so a name present in both
    // is passed twice rather than replaced.
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        if (!isManagerVariable(*entry))
            variables.emplace_back(*entry);
    }
    variables.insert(variables.end(), environment.begin(), environment.end());
    // argv and envp point into the strings owned by `arguments` and `variables`, which outlive the
    // posix_spawnp call. Both arrays end with the nullptr terminator that exec requires.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out[2];
    int err[2];
    // O_CLOEXEC keeps the parent's pipe descriptors out of the new program. Only the copies at
    // descriptors 1 and 2 survive exec, because dup2 clears close-on-exec on its target.
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    // The first pipe is closed by hand, because no destructor runs for a constructor that throws.
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    // posix_spawnp searches PATH for argv[0] and returns an error number instead of setting errno,
    // which is why strerror takes `spawned` directly.
    const int spawned = posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write ends at once. Once every writer has closed its copy, read returns
    // 0, and that is how readSome detects the end of a stream.
    close(out[1]);
    close(err[1]);
    m_out = out[0];
    m_err = err[0];
    if (spawned != 0) {
        m_pid = -1;
        throw std::runtime_error("cannot start " + arguments.front() + ": " + std::strerror(spawned));
    }
}

// SIGKILL cannot be caught, so the blocking waitpid returns promptly and leaves no zombie. Once
// waitForExit has reaped the child, m_pid is -1 and both calls are skipped.
ServiceProcess::~ServiceProcess()
{
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    close(m_out);
    close(m_err);
}

bool ServiceProcess::readSome(std::chrono::milliseconds limit)
{
    pollfd wait[2] = {{m_out, POLLIN, 0}, {m_err, POLLIN, 0}};
    // Both descriptors at -1 means both streams have ended. That false is what stops waitForExit's
    // draining loop and ends waitForLine's waiting. A single -1 is ignored by poll, so the other
    // stream is still served.
    if (wait[0].fd < 0 && wait[1].fd < 0)
        return false;
    // A timeout or a poll error returns true: nothing new arrived, but the streams are not known
    // to be over.
    if (poll(wait, 2, int(limit.count())) <= 0)
        return true;
    for (int i = 0; i < 2; ++i) {
        // revents also carries POLLHUP or POLLERR. The read then returns 0 or fails, and that side
        // is closed and set to -1.
        if (wait[i].revents == 0)
            continue;
        char buffer[8192];
        const ssize_t got = read(wait[i].fd, buffer, sizeof buffer);
        int& fd = i == 0 ? m_out : m_err;
        if (got <= 0) {
            close(fd);
            fd = -1;
        } else {
            (i == 0 ? m_output : m_errors).append(buffer, std::size_t(got));
        }
    }
    return true;
}

// `text` is the same buffer readSome appends to, so each rescan sees new data through the
// reference. Lines split on '\n' only, so a '\r' stays in the returned line, and a final line
// without a break never matches. Example: text "a\nready x\npar", scanned 0, needle "ready"
// returns "ready x" and leaves scanned at 10, at "par".
std::optional<std::string> ServiceProcess::waitForLine(const std::string& text, std::size_t& scanned,
                                                       std::string_view needle, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (true) {
        std::size_t end;
        while ((end = text.find('\n', scanned)) != std::string::npos) {
            const std::string line = text.substr(scanned, end - scanned);
            scanned = end + 1;
            if (line.find(needle) != std::string::npos)
                return line;
        }
        // Reads in slices of at most 50 ms so the deadline is rechecked often. Once readSome
        // reports both streams ended, every complete line has already been searched, so nothing
        // more can match.
        if (Clock::now() >= deadline || !readSome(std::chrono::milliseconds(std::min(millisecondsLeft(deadline), 50))))
            return std::nullopt;
    }
}

std::optional<std::string> ServiceProcess::waitForOutputLine(std::string_view needle, std::chrono::milliseconds limit)
{
    return waitForLine(m_output, m_outputScanned, needle, limit);
}

std::optional<std::string> ServiceProcess::waitForErrorLine(std::string_view needle, std::chrono::milliseconds limit)
{
    return waitForLine(m_errors, m_errorsScanned, needle, limit);
}

void ServiceProcess::signal(int number)
{
    if (m_pid > 0)
        kill(m_pid, number);
}

// Polls waitpid with WNOHANG and reads output in 10 ms slices in between, so a child writing a lot
// is not stalled on a full pipe. On timeout it returns -1, leaves m_pid unchanged and the child
// running, so a later call or the destructor still reaps it. A repeat call after reaping returns
// the stored status.
int ServiceProcess::waitForExit(std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (m_pid > 0) {
        int status = 0;
        if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
            m_pid = -1;
            // A death by signal is stored as -1, the same value a timeout returns.
            m_exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (Clock::now() >= deadline)
            return -1;
        readSome(std::chrono::milliseconds(10));
    }
    // Drains until both pipes report their end. A descendant that still holds a write end keeps
    // this loop going.
    while (readSome(std::chrono::milliseconds(100))) {
    }
    return m_exitStatus;
}

std::uint16_t listeningPort(std::string_view line)
{
    constexpr std::string_view kMark = " listening on http://127.0.0.1:";
    const std::size_t at = line.rfind(kMark);
    if (at == std::string_view::npos)
        return 0;
    const std::string_view digits = line.substr(at + kMark.size());
    unsigned port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc{} || end != digits.data() + digits.size() || port > 65535)
        return 0;
    return std::uint16_t(port);
}

// Binding to port 0 lets the kernel choose a port, and getsockname reads it back. If any step
// fails, the result stays 0.
std::uint16_t freeLoopbackPort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    std::uint16_t port = 0;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

// Abstract names include the process id and the descriptor number, so sockets made at the same
// time differ. The path variant gets its uniqueness from mkdtemp instead, and only that variant
// sets m_directory.
NotifySocket::NotifySocket(bool abstract)
{
    m_fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        throw std::runtime_error("cannot make a unix datagram socket");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socklen_t length = sizeof address;
    if (abstract) {
        // The abstract namespace: a leading zero byte, written "@" in NOTIFY_SOCKET.
        const std::string name = "glyphon-notify-test-" + std::to_string(getpid()) + "-" + std::to_string(m_fd);
        std::memcpy(address.sun_path + 1, name.data(), name.size());
        // The length covers exactly the leading zero byte and the name, since in the abstract
        // namespace any trailing bytes would become part of the name.
        length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + name.size());
        m_address = "@" + name;
    } else {
        char pattern[] = "/tmp/glyphon-notify-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("cannot make a temporary directory");
        m_directory = pattern;
        m_address = m_directory + "/notify";
        std::memcpy(address.sun_path, m_address.c_str(), m_address.size() + 1);
    }
    if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0)
        throw std::runtime_error("cannot bind the notify socket " + m_address);
}

// The socket file is unlinked before rmdir, which removes only an empty directory. Abstract
// sockets leave m_directory empty and have no file to remove.
NotifySocket::~NotifySocket()
{
    close(m_fd);
    if (!m_directory.empty()) {
        unlink(m_address.c_str());
        rmdir(m_directory.c_str());
    }
}

// Returns one datagram per call. recv discards whatever of a datagram exceeds the 4096-byte
// buffer, and a zero-length datagram gives an empty string rather than nullopt.
std::optional<std::string> NotifySocket::receive(std::chrono::milliseconds limit)
{
    pollfd wait{m_fd, POLLIN, 0};
    if (poll(&wait, 1, int(limit.count())) <= 0)
        return std::nullopt;
    char buffer[4096];
    const ssize_t got = recv(m_fd, buffer, sizeof buffer, 0);
    if (got < 0)
        return std::nullopt;
    return std::string(buffer, std::size_t(got));
}

// A blocking connect that is closed at once: it only tests whether something accepts on the port,
// and it sends nothing.
bool connects(std::uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

}  // namespace service
