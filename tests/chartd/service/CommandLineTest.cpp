// The chartd program as a user starts it.
#include "chartd/http/ListenSocket.h"
#include "chartd/http/Server.h"
#include "chartd/service/CommandLine.h"
#include "HttpClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

extern char** environ;

namespace {

// A running chartd with its standard output and error captured.
class ChartdProcess {
public:
    explicit ChartdProcess(std::vector<std::string> arguments)
    {
        int out[2];
        int err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        arguments.insert(arguments.begin(), CHARTD_PROGRAM);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int spawned = posix_spawn(&m_pid, CHARTD_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        m_out = out[0];
        m_err = err[0];
        if (spawned != 0)
            throw std::runtime_error("cannot start " CHARTD_PROGRAM);
    }
    ~ChartdProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        close(m_out);
        close(m_err);
    }
    ChartdProcess(const ChartdProcess&) = delete;
    ChartdProcess& operator=(const ChartdProcess&) = delete;

    // Standard output up to and including its first newline (empty if it ends first).
    std::string firstLine()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (m_stdout.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            if (!readSome(m_out, m_stdout, 1000) && !alive())
                break;
        }
        const std::size_t newline = m_stdout.find('\n');
        return newline == std::string::npos ? std::string{} : m_stdout.substr(0, newline + 1);
    }

    // Sends a signal (0: none) and waits for the exit; returns the exit status, or -1 when the
    // program did not end normally within a minute.
    int finish(int signal = 0)
    {
        if (signal != 0)
            kill(m_pid, signal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            readSome(m_out, m_stdout, 10);
            readSome(m_err, m_stderr, 10);
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                while (readSome(m_out, m_stdout, 0) || readSome(m_err, m_stderr, 0)) {
                }
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
        }
        return -1;
    }

    const std::string& output() const { return m_stdout; }
    const std::string& errors() const { return m_stderr; }

private:
    bool alive() const { return m_pid > 0 && kill(m_pid, 0) == 0; }

    static bool readSome(int fd, std::string& into, int timeoutMs)
    {
        pollfd wait{fd, POLLIN, 0};
        if (poll(&wait, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        into.append(buffer, std::size_t(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_stdout;
    std::string m_stderr;
};

unsigned listeningPort(const std::string& line)
{
    static const std::regex kReady(R"(^chartd listening on http://127\.0\.0\.1:([0-9]+)\n$)");
    std::smatch match;
    if (!std::regex_match(line, match, kReady))
        return 0;
    return unsigned(std::stoul(match[1].str()));
}

TEST(ChartdProgram, PrintsWhereItListensServesAndStopsOnSignals)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        ChartdProcess chartd({"--listen", "127.0.0.1:0", "--threads", "2"});
        const std::string line = chartd.firstLine();
        const unsigned port = listeningPort(line);
        ASSERT_NE(port, 0u) << "first line: " << line;

        const std::string secret = "WIFI:S:home;T:WPA;P:correct-horse-battery;;";
        const auto response = chartd::test::perform(
            {"GET", chartd::test::localUrl(port) + "/chart?cht=qr&chs=200x200&chl=" + chartd::test::percentEncode(secret)});
        EXPECT_EQ(response.status, 200);
        const auto refused = chartd::test::perform(
            {"GET", chartd::test::localUrl(port) + "/chart?cht=qr&chs=20x20&chl=" + chartd::test::percentEncode(secret)});
        EXPECT_EQ(refused.status, 400);

        EXPECT_EQ(chartd.finish(signal), 0);
        EXPECT_EQ(chartd.output(), line) << "nothing but the ready line on standard output";
        EXPECT_EQ(chartd.errors(), "") << "nothing logged, least of all the text";
    }
}

TEST(ChartdProgram, PortInUseExitsWithItsOwnStatus)
{
    chartd::ServerOptions options;
    options.port = 0;
    chartd::Server holder(options);
    holder.start();
    ChartdProcess chartd({"--listen", "127.0.0.1:" + std::to_string(holder.port())});
    EXPECT_EQ(chartd.finish(), chartd::kExitAddressInUse);
    EXPECT_NE(chartd.errors().find("already in use"), std::string::npos) << chartd.errors();
    EXPECT_EQ(chartd.output(), "");
}

TEST(ChartdProgram, BadOptionsExitWithUsageStatus)
{
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"unknown option", {"--port", "80"}, "unknown option '--port'"},
        {"stray argument", {"serve"}, "unknown option 'serve'"},
        {"listen without value", {"--listen"}, "--listen needs a value"},
        {"listen without port", {"--listen", "127.0.0.1"}, "--listen needs HOST:PORT"},
        {"port out of range", {"--listen=127.0.0.1:65536"}, "the port must be a whole number from 0 to 65535"},
        {"bare ipv6", {"--listen", "::1:8650"}, "an IPv6 host goes in brackets"},
        {"zero threads", {"--threads", "0"}, "--threads must be a whole number from 1 to 256"},
        {"threads not a number", {"--threads=many"}, "--threads must be a whole number from 1 to 256"},
        {"drain beyond an hour", {"--drain-seconds", "3601"}, "--drain-seconds must be a whole number from 0 to 3600"},
        {"drain negative", {"--drain-seconds=-1"}, "--drain-seconds must be a whole number from 0 to 3600"},
        {"access log with a value", {"--access-log=yes"}, "--access-log takes no value"},
        {"no page with a value", {"--no-page=1"}, "--no-page takes no value"},
        {"cache of a negative size", {"--cache-bytes=-1"}, "--cache-bytes must be a whole number of bytes"},
        {"cache in other units", {"--cache-bytes", "16M"}, "--cache-bytes must be a whole number of bytes"},
        {"cache beyond a tebibyte", {"--cache-bytes", "1099511627777"}, "--cache-bytes must be a whole number of bytes"},
        {"cache without value", {"--cache-bytes="}, "--cache-bytes must be a whole number of bytes"},
        {"uploads below 1 KiB", {"--read-max-bytes", "1023"}, "--read-max-bytes must be a whole number of bytes"},
        {"uploads beyond 64 MiB", {"--read-max-bytes=67108865"}, "--read-max-bytes must be a whole number of bytes"},
        {"uploads in other units", {"--read-max-bytes", "2M"}, "--read-max-bytes must be a whole number of bytes"},
        {"read workers beyond 64", {"--read-workers", "65"}, "--read-workers must be a whole number from 0 to 64"},
        {"read workers not a number", {"--read-workers=two"}, "--read-workers must be a whole number from 0 to 64"},
        {"read deadline of nothing", {"--read-seconds", "0"}, "--read-seconds must be a whole number from 1 to 25"},
        {"read deadline beyond the request's", {"--read-seconds=26"}, "--read-seconds must be a whole number from 1 to 25"},
        {"read memory below 16 MiB", {"--read-memory", "16777215"},
         "--read-memory must be a whole number of bytes from 16777216 to 4294967296"},
        {"read memory in other units", {"--read-memory", "48M"}, "--read-memory must be a whole number of bytes"},
        {"no uploads per client", {"--read-uploads-per-client", "0"},
         "--read-uploads-per-client must be a whole number from 1 to 1024"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChartdProcess chartd(c.arguments);
        EXPECT_EQ(chartd.finish(), chartd::kExitUsage);
        EXPECT_EQ(chartd.errors().rfind("chartd: ", 0), 0u) << chartd.errors();
        EXPECT_NE(chartd.errors().find(c.message), std::string::npos) << chartd.errors();
        EXPECT_NE(chartd.errors().find("Try 'chartd --help'."), std::string::npos);
        EXPECT_EQ(chartd.output(), "");
    }
}

TEST(ChartdProgram, HelpDescribesTheOptions)
{
    ChartdProcess chartd({"--help"});
    EXPECT_EQ(chartd.finish(), 0);
    EXPECT_EQ(chartd.output().rfind(
                  "Usage: chartd [--listen HOST:PORT] [--threads N] [--drain-seconds S] [--cache-bytes N]\n"
                  "              [--read-max-bytes N] [--read-workers N] [--read-seconds S] [--read-memory N]\n"
                  "              [--read-uploads-per-client N] [--no-page] [--access-log] [--help] [--version]\n",
                  0),
              0u);
    EXPECT_EQ(chartd.errors(), "");
}

TEST(ChartdProgram, VersionIsOneLine)
{
    ChartdProcess chartd({"--version"});
    EXPECT_EQ(chartd.finish(), 0);
    EXPECT_TRUE(std::regex_match(chartd.output(), std::regex(R"(chartd [0-9]+(\.[0-9]+)+\n)"))) << chartd.output();
    EXPECT_EQ(chartd.errors(), "");
}

TEST(ChartdProgram, CommandLineDefaults)
{
    const chartd::CommandLine none = chartd::parseCommandLine({});
    EXPECT_EQ(none.server.host, "127.0.0.1");
    EXPECT_EQ(none.server.port, 8650);
    EXPECT_EQ(none.server.threads, 0u);
    EXPECT_EQ(none.drainSeconds, 10u);
    EXPECT_FALSE(none.accessLog);
    EXPECT_FALSE(none.help);
    EXPECT_EQ(none.server.chartCacheBytes, chartd::kChartCacheBytes);
    const chartd::CommandLine ipv6 =
        chartd::parseCommandLine({"--listen=[::1]:0", "--threads=3", "--drain-seconds", "0", "--access-log"});
    EXPECT_EQ(ipv6.server.host, "::1");
    EXPECT_EQ(ipv6.server.port, 0);
    EXPECT_EQ(ipv6.server.threads, 3u);
    EXPECT_EQ(ipv6.drainSeconds, 0u);
    EXPECT_TRUE(ipv6.accessLog);
    EXPECT_EQ(chartd::authority("::1", 8650), "[::1]:8650");
    const chartd::CommandLine everyAddress = chartd::parseCommandLine({"--listen", ":8651"});
    EXPECT_EQ(everyAddress.server.host, "");
    EXPECT_EQ(everyAddress.server.port, 8651);
    EXPECT_TRUE(chartd::parseCommandLine({"--version"}).version);
    EXPECT_EQ(chartd::parseCommandLine({"--cache-bytes", "0"}).server.chartCacheBytes, 0u);
    EXPECT_EQ(chartd::parseCommandLine({"--cache-bytes=1099511627776"}).server.chartCacheBytes, std::size_t(1) << 40);
    EXPECT_EQ(none.server.read.maxBytes, 1024u * 1024u);
    EXPECT_EQ(chartd::parseCommandLine({"--read-max-bytes", "2048"}).server.read.maxBytes, 2048u);
    EXPECT_EQ(chartd::parseCommandLine({"--read-max-bytes=67108864"}).server.read.maxBytes, 64u * 1024u * 1024u);
    EXPECT_EQ(none.server.read.workers, 2u);
    EXPECT_EQ(none.server.read.deadline, std::chrono::seconds(10));
    EXPECT_EQ(none.server.read.memory, std::size_t(48) << 20);
    EXPECT_EQ(none.server.read.maxUploadsPerClient, 4u);
    EXPECT_TRUE(none.server.page);
    EXPECT_FALSE(chartd::parseCommandLine({"--no-page"}).server.page);
    const chartd::CommandLine reading = chartd::parseCommandLine(
        {"--read-workers", "0", "--read-seconds=25", "--read-memory", "4294967296", "--read-uploads-per-client=1024"});
    EXPECT_EQ(reading.server.read.workers, 0u);
    EXPECT_EQ(reading.server.read.deadline, std::chrono::seconds(25));
    EXPECT_EQ(reading.server.read.memory, std::size_t(4) << 30);
    EXPECT_EQ(reading.server.read.maxUploadsPerClient, 1024u);
}

}  // namespace
