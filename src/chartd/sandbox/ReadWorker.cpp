#include "chartd/sandbox/ReadWorker.h"

#include "chartd/sandbox/Confinement.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>


namespace chartd {
namespace {

using Clock = ReadWorker::Clock;

// What the worker writes once it is confined and waits for its job.
constexpr char kReady = 'R';

// How waiting on the socket ended.
enum class Wait { Ready, Late, Interrupted, Broken };

Wait waitFor(int socket, short events, Clock::time_point deadline, int interrupt)
{
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return Wait::Late;
        pollfd fds[2] = {{socket, events, 0}, {interrupt, POLLIN, 0}};
        const int ready = poll(fds, interrupt >= 0 ? 2 : 1, int(std::min<long long>(left.count(), 60'000)));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Wait::Broken;
        }
        if (ready == 0)
            continue;
        if (interrupt >= 0 && (fds[1].revents & POLLIN) != 0)
            return Wait::Interrupted;
        if ((fds[0].revents & events) != 0)
            return Wait::Ready;
        if ((fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
            return Wait::Broken;
    }
}

ReadWorker::Ended endedBy(Wait wait)
{
    switch (wait) {
    case Wait::Late: return ReadWorker::Ended::Late;
    case Wait::Interrupted: return ReadWorker::Ended::Interrupted;
    default: return ReadWorker::Ended::Failed;
    }
}

// Sends every byte of `bytes`; Ready when done.
Wait sendAll(int socket, std::string_view bytes, Clock::time_point deadline, int interrupt)
{
    while (!bytes.empty()) {
        const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(std::size_t(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const Wait wait = waitFor(socket, POLLOUT, deadline, interrupt);
            if (wait != Wait::Ready)
                return wait;
            continue;
        }
        return Wait::Broken;
    }
    return Wait::Ready;
}

// Receives exactly `count` bytes onto `out`; Broken at the end of the stream.
Wait receiveAll(int socket, std::string& out, std::size_t count, Clock::time_point deadline, int interrupt)
{
    const std::size_t start = out.size();
    out.resize(start + count);
    std::size_t got = 0;
    while (got < count) {
        const ssize_t n = recv(socket, out.data() + start + got, count - got, MSG_DONTWAIT);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n == 0)
            return Wait::Broken;
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            const Wait wait = waitFor(socket, POLLIN, deadline, interrupt);
            if (wait != Wait::Ready)
                return wait;
            continue;
        }
        return Wait::Broken;
    }
    return Wait::Ready;
}

struct SpawnAttributes {
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    SpawnAttributes()
    {
        posix_spawnattr_init(&attributes);
        posix_spawn_file_actions_init(&actions);
    }
    ~SpawnAttributes()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

void killAndReap(pid_t pid) noexcept
{
    if (pid <= 0)
        return;
    kill(pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

std::string defaultReadWorkerProgram()
{
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0 || std::size_t(length) >= self.size())
        return {};
    self.resize(std::size_t(length));
    const std::size_t slash = self.rfind('/');
    if (slash == std::string::npos)
        return {};
    return self.substr(0, slash + 1) + CHARTD_READ_WORKER_FROM_BIN;
}

ReadWorker::ReadWorker(const ReadWorkerOptions& options, std::chrono::milliseconds readyWithin, int interrupt)
{
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        throw ReadWorkerStartError(std::string("socketpair: ") + std::strerror(errno));
    m_socket = pair[0];
    int child = pair[1];
    if (child == kReadWorkerSocket) {
        // dup2 onto itself would keep close-on-exec set.
        const int moved = fcntl(child, F_DUPFD_CLOEXEC, kReadWorkerSocket + 1);
        close(child);
        child = moved;
        if (child < 0) {
            close(m_socket);
            throw ReadWorkerStartError(std::string("fcntl: ") + std::strerror(errno));
        }
    }

    SpawnAttributes spawn;
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    posix_spawnattr_setsigmask(&spawn.attributes, &none);
    posix_spawnattr_setsigdefault(&spawn.attributes, &all);
    posix_spawnattr_setpgroup(&spawn.attributes, 0);
    posix_spawnattr_setflags(&spawn.attributes,
                             short(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP));
    posix_spawn_file_actions_adddup2(&spawn.actions, child, kReadWorkerSocket);
    posix_spawn_file_actions_addclosefrom_np(&spawn.actions, kReadWorkerSocket + 1);

    std::vector<std::string> arguments = {
        options.program,
        std::to_string(options.limits.memory),
        std::to_string(options.limits.maxPixels),
        std::to_string(options.maxFileBytes),
        std::to_string(options.cpu.count()),
        std::to_string(getpid()),
    };
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&m_pid, options.program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
    close(child);
    if (spawned != 0) {
        m_pid = -1;
        close(m_socket);
        throw ReadWorkerStartError("cannot start " + options.program + ": " + std::strerror(spawned));
    }

    std::string ready;
    const Wait wait = receiveAll(m_socket, ready, 1, Clock::now() + readyWithin, interrupt);
    if (wait != Wait::Ready || ready[0] != kReady) {
        killAndReap(m_pid);
        m_pid = -1;
        close(m_socket);
        throw ReadWorkerStartError(options.program + (wait == Wait::Late          ? " did not get ready in time"
                                                      : wait == Wait::Interrupted ? " was stopped before it was ready"
                                                                                  : " exited before it was ready"));
    }
}

ReadWorker::~ReadWorker()
{
    killAndReap(m_pid);
    if (m_socket >= 0)
        close(m_socket);
}

bool ReadWorker::running() const
{
    siginfo_t info{};
    return waitid(P_PID, id_t(m_pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == 0;
}

ReadWorker::Outcome ReadWorker::read(std::string_view file, std::chrono::milliseconds budget, Clock::time_point deadline,
                                     int interrupt)
{
    Outcome outcome;
    Wait wait = sendAll(m_socket, encodeReadJobHeader(budget, file.size()), deadline, interrupt);
    if (wait == Wait::Ready)
        wait = sendAll(m_socket, file, deadline, interrupt);
    std::string message;
    if (wait == Wait::Ready)
        wait = receiveAll(m_socket, message, kReadReplyHeaderBytes, deadline, interrupt);
    if (wait != Wait::Ready) {
        outcome.ended = endedBy(wait);
        return outcome;
    }
    const std::optional<std::size_t> body = readReplyBodyBytes(message);
    if (!body)
        return outcome;
    wait = receiveAll(m_socket, message, *body, deadline, interrupt);
    if (wait != Wait::Ready) {
        outcome.ended = endedBy(wait);
        return outcome;
    }
    std::optional<ReadReply> reply = decodeReadReply(message);
    if (!reply)
        return outcome;
    outcome.ended = Ended::Replied;
    outcome.reply = std::move(*reply);
    return outcome;
}

}  // namespace chartd
