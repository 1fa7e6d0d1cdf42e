#include "chartd/service/CommandLine.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <system_error>

namespace chartd {
namespace {

constexpr unsigned kMaxThreads = 256;
constexpr unsigned kMaxDrainSeconds = 3600;
constexpr std::uint64_t kMaxCacheBytes = std::uint64_t(1) << 40;  // 1 TiB: more is surely a typing slip

// At most six decimal digits (leading zeros count), no sign or spaces; the value at most max.
std::optional<unsigned> parseNumber(const std::string& text, unsigned max)
{
    if (text.size() > 6)
        return std::nullopt;
    unsigned value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (error != std::errc{} || stop != end || value > max)
        return std::nullopt;
    return value;
}

void readListen(const std::string& value, ServerOptions& options)
{
    const std::size_t colon = value.rfind(':');
    if (colon == std::string::npos)
        throw UsageError("--listen needs HOST:PORT, for example 127.0.0.1:8650");
    std::string host = value.substr(0, colon);
    if (host.empty()) {
        // ":PORT", as operators write every address of the host.
    } else if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']')
            throw UsageError("--listen: an IPv6 host goes in brackets, for example [::1]:8650");
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        throw UsageError("--listen: an IPv6 host goes in brackets, for example [::1]:8650");
    }
    const std::optional<unsigned> port = parseNumber(value.substr(colon + 1), 65535);
    if (!port)
        throw UsageError("--listen: the port must be a whole number from 0 to 65535");
    options.host = host;
    options.port = std::uint16_t(*port);
}

void readThreads(const std::string& value, ServerOptions& options)
{
    const std::optional<unsigned> threads = parseNumber(value, kMaxThreads);
    if (!threads || *threads == 0)
        throw UsageError("--threads must be a whole number from 1 to 256");
    options.threads = *threads;
}

void readDrainSeconds(const std::string& value, CommandLine& commandLine)
{
    const std::optional<unsigned> seconds = parseNumber(value, kMaxDrainSeconds);
    if (!seconds)
        throw UsageError("--drain-seconds must be a whole number from 0 to 3600");
    commandLine.drainSeconds = *seconds;
}

// A whole number of bytes from min to max, for the option `name`.
std::size_t readBytes(const std::string& name, const std::string& value, std::uint64_t min, std::uint64_t max)
{
    std::uint64_t bytes = 0;
    const char* end = value.data() + value.size();
    const auto [stop, error] = std::from_chars(value.data(), end, bytes);
    if (value.empty() || error != std::errc{} || stop != end || bytes < min || bytes > max)
        throw UsageError(name + " must be a whole number of bytes from " + std::to_string(min) + " to " +
                         std::to_string(max));
    return std::size_t(bytes);
}

void readCacheBytes(const std::string& value, CommandLine& commandLine)
{
    commandLine.server.chartCacheBytes = readBytes("--cache-bytes", value, 0, kMaxCacheBytes);
}

// Uploads to read: at least 1 KiB (a form and a small picture), at most 64 MiB.
void readReadMaxBytes(const std::string& value, CommandLine& commandLine)
{
    commandLine.server.read.maxBytes = readBytes("--read-max-bytes", value, 1024, 64 * 1024 * 1024);
}

// Read workers: 0 turns reading off; more than 64 would only wait for the cores.
void readReadWorkers(const std::string& value, CommandLine& commandLine)
{
    const std::optional<unsigned> workers = parseNumber(value, 64);
    if (!workers)
        throw UsageError("--read-workers must be a whole number from 0 to 64");
    commandLine.server.read.workers = *workers;
}

// The read deadline: at least a second, less than the request's own time (30 s), so that the
// answer can still go out.
void readReadSeconds(const std::string& value, CommandLine& commandLine)
{
    const std::optional<unsigned> seconds = parseNumber(value, kRequestTimeoutSeconds - 5);
    if (!seconds || *seconds == 0)
        throw UsageError("--read-seconds must be a whole number from 1 to " + std::to_string(kRequestTimeoutSeconds - 5));
    commandLine.server.read.deadline = std::chrono::seconds(*seconds);
}

// What one worker may take: at least 16 MiB (a small picture and the libraries' own), at most
// 4 GiB.
void readReadMemory(const std::string& value, CommandLine& commandLine)
{
    commandLine.server.read.memory = readBytes("--read-memory", value, std::uint64_t(16) << 20, std::uint64_t(4) << 30);
}

void readUploadsPerClient(const std::string& value, CommandLine& commandLine)
{
    const std::optional<unsigned> uploads = parseNumber(value, 1024);
    if (!uploads || *uploads == 0)
        throw UsageError("--read-uploads-per-client must be a whole number from 1 to 1024");
    commandLine.server.read.maxUploadsPerClient = *uploads;
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    CommandLine commandLine;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        std::string name = argument;
        std::optional<std::string> value;
        if (const std::size_t equals = argument.find('='); argument.rfind("--", 0) == 0 && equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
        }
        if (name == "--help" || name == "-h" || name == "--access-log" || name == "--version" || name == "--no-page") {
            if (value)
                throw UsageError(name + " takes no value");
            if (name == "--no-page")
                commandLine.server.page = false;
            else
                (name == "--access-log" ? commandLine.accessLog
                 : name == "--version"  ? commandLine.version
                                        : commandLine.help) = true;
            continue;
        }
        if (name != "--listen" && name != "--threads" && name != "--drain-seconds" && name != "--cache-bytes" &&
            name != "--read-max-bytes" && name != "--read-workers" && name != "--read-seconds" &&
            name != "--read-memory" && name != "--read-uploads-per-client")
            throw UsageError("unknown option '" + argument + "'");
        if (!value) {
            if (i + 1 == arguments.size())
                throw UsageError(name + " needs a value");
            value = arguments[++i];
        }
        if (name == "--listen")
            readListen(*value, commandLine.server);
        else if (name == "--threads")
            readThreads(*value, commandLine.server);
        else if (name == "--cache-bytes")
            readCacheBytes(*value, commandLine);
        else if (name == "--read-max-bytes")
            readReadMaxBytes(*value, commandLine);
        else if (name == "--read-workers")
            readReadWorkers(*value, commandLine);
        else if (name == "--read-seconds")
            readReadSeconds(*value, commandLine);
        else if (name == "--read-memory")
            readReadMemory(*value, commandLine);
        else if (name == "--read-uploads-per-client")
            readUploadsPerClient(*value, commandLine);
        else
            readDrainSeconds(*value, commandLine);
    }
    return commandLine;
}

std::string usageText()
{
    return "Usage: chartd [--listen HOST:PORT] [--threads N] [--drain-seconds S] [--cache-bytes N]\n"
           "              [--read-max-bytes N] [--read-workers N] [--read-seconds S] [--read-memory N]\n"
           "              [--read-uploads-per-client N] [--no-page] [--access-log] [--help] [--version]\n"
           "Serves QR code charts over HTTP: GET, HEAD or POST /chart?cht=qr&chs=WxH&chl=TEXT\n"
           "[&chld=L|4][&choe=UTF-8], the same drawn for goQR.me's API at GET or POST\n"
           "/v1/create-qr-code/?data=TEXT&size=WxH and QuickChart's at GET /qr?text=TEXT&size=N,\n"
           "GET /healthz, and GET /metrics in Prometheus's text format. A page for people that draws\n"
           "and reads codes is at GET /.\n"
           "Reads the QR codes in a PNG, GIF or JPEG picture uploaded by POST /v1/read-qr-code/\n"
           "(multipart/form-data, field file; answers JSON, or XML with outputformat=xml).\n"
           "\n"
           "  --listen HOST:PORT  address to listen on (default 127.0.0.1:8650; port 0 picks a free one;\n"
           "                      IPv6 hosts in brackets; :PORT alone for every address); not used\n"
           "                      when the service manager hands over the sockets (LISTEN_FDS)\n"
           "  --threads N         worker threads, 1 to 256 (default: one per processor core)\n"
           "  --drain-seconds S   on SIGTERM or SIGINT, wait up to S seconds (0 to 3600, default 10)\n"
           "                      for the requests in flight before closing what is left\n"
           "  --cache-bytes N     memory for recently drawn charts, in bytes (default 16777216, 16 MiB;\n"
           "                      0 draws every chart afresh)\n"
           "  --read-max-bytes N  the largest upload to read, in bytes, 1024 to 67108864\n"
           "                      (default 1048576, 1 MiB)\n"
           "  --read-workers N    processes that read uploads, each confined (no files, no network),\n"
           "                      0 to 64 (default 2); 0 turns reading off (404)\n"
           "  --read-seconds S    time for one upload from the end of its body: waiting for a\n"
           "                      worker, decoding and searching, 1 to 25 (default 10); the\n"
           "                      worker is then killed and the upload answered 503\n"
           "  --read-memory N     memory one worker may take for one picture, in bytes, 16777216\n"
           "                      to 4294967296 (default 50331648, 48 MiB)\n"
           "  --read-uploads-per-client N\n"
           "                      uploads at once from one address (an IPv6 /64), 1 to 1024\n"
           "                      (default 4; of 32 in all)\n"
           "  --no-page           serve no page at / (404 there): the APIs only\n"
           "  --access-log        write a line per request to standard error (never the text chl,\n"
           "                      nor the texts read from uploads)\n"
           "  --help              show this text\n"
           "  --version           show the version\n"
           "\n"
           "When ready it prints 'chartd listening on http://HOST:PORT' (or 'chartd (socket-activated)\n"
           "listening on http://HOST:PORT' for each socket handed over), and tells the service manager\n"
           "READY=1 when NOTIFY_SOCKET is set. SIGINT or SIGTERM stop it: it stops accepting, tells\n"
           "STOPPING=1, finishes the requests in flight and exits.\n"
           "Exit status: 0 after a stop, 2 for a bad option, 3 when the address is in use,\n"
           "4 when the server cannot start for another reason.\n";
}

}  // namespace chartd
