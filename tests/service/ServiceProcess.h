#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace service {

// A program run as a child process, standard output and error captured, with the test's
// environment less any service manager variables (NOTIFY_SOCKET, LISTEN_*) plus `environment`
// ("NAME=value" each). The destructor kills it with SIGKILL if it still runs, and reaps it.
class ServiceProcess {
public:
    // Throws std::runtime_error when the program cannot be started.
    explicit ServiceProcess(std::vector<std::string> arguments, std::vector<std::string> environment = {});
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    pid_t pid() const { return m_pid; }

    // Reads standard output until a whole line holds `needle`; that line without its break, or
    // nullopt when the program ends or `limit` passes first.
    std::optional<std::string> waitForOutputLine(std::string_view needle, std::chrono::milliseconds limit);
    // The same on standard error.
    std::optional<std::string> waitForErrorLine(std::string_view needle, std::chrono::milliseconds limit);

    void signal(int number);
    // Waits up to `limit` for the program to end; its exit status, or -1 when it did not end in
    // time or ended by a signal. Reads all it wrote meanwhile.
    int waitForExit(std::chrono::milliseconds limit);

    const std::string& output() const { return m_output; }
    const std::string& errors() const { return m_errors; }

private:
    // Reads what is there on both pipes, waiting up to `limit` for something; false when both
    // have ended.
    bool readSome(std::chrono::milliseconds limit);
    std::optional<std::string> waitForLine(const std::string& text, std::size_t& scanned, std::string_view needle,
                                           std::chrono::milliseconds limit);

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_output;
    std::string m_errors;
    std::size_t m_outputScanned = 0;
    std::size_t m_errorsScanned = 0;
    int m_exitStatus = -1;
};

// The port at the end of a "... listening on http://127.0.0.1:PORT" line; 0 when it has none.
std::uint16_t listeningPort(std::string_view line);

// A free TCP port on 127.0.0.1 right now (bound, read back and released: another program may
// take it before the caller does).
std::uint16_t freeLoopbackPort();

// Where a service manager listens for notifications: a unix datagram socket bound in a fresh
// temporary directory, or in the abstract namespace.
class NotifySocket {
public:
    explicit NotifySocket(bool abstract = false);
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The value for NOTIFY_SOCKET: the path, or "@name" for an abstract socket.
    const std::string& address() const { return m_address; }
    // The next message; nullopt when none comes within `limit`.
    std::optional<std::string> receive(std::chrono::milliseconds limit);

private:
    int m_fd = -1;
    std::string m_directory;
    std::string m_address;
};

// A plain TCP connect to 127.0.0.1:port: true when it succeeded, false when it was refused or
// failed otherwise.
bool connects(std::uint16_t port);

}  // namespace service
