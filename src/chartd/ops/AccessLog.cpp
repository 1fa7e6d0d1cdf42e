#include "chartd/ops/AccessLog.h"

#include "chartd/api/FormDecoding.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace chartd {
namespace {

constexpr std::size_t kMaxPath = 200;
constexpr std::size_t kMaxValue = 64;
constexpr std::size_t kMaxName = 32;
constexpr std::size_t kMaxParameters = 32;
constexpr std::string_view kCut = "...";

// Parameters whose values say how the chart looks, never what it holds: /chart's, then
// /v1/create-qr-code/'s, then /qr's.
constexpr std::array<std::string_view, 20> kShownValues = {
    "cht", "chs", "chld", "choe", "chof", "chf", "chco", "chma",
    "size", "charset-source", "charset-target", "ecc", "color", "bgcolor", "margin", "qzone", "format",
    "ecLevel", "dark", "light"};

bool needsEscape(unsigned char c)
{
    return c <= 0x20 || c >= 0x7f || c == '"' || c == '\\';
}

// Appends text as the log writes client bytes, at most `limit` of them before "...".
void appendEscaped(std::string& out, std::string_view text, std::size_t limit)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const bool cut = text.size() > limit;
    for (const char c : cut ? text.substr(0, limit) : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (needsEscape(byte)) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xf];
        } else {
            out += c;
        }
    }
    if (cut)
        out += kCut;
}

// The decoded length of a value, or its length as sent when it does not decode.
std::size_t decodedLength(std::string_view value)
{
    try {
        return percentDecode(value).size();
    } catch (...) {
        return value.size();
    }
}

// Starts the next parameter: its separator, or the cut mark once kMaxParameters are written
// (then false, and nothing more is to be written). `count` counts the parameters written so far.
bool beginParameter(std::string& out, std::size_t& count)
{
    if (count == kMaxParameters) {
        out += "&";
        out += kCut;
        return false;
    }
    if (count++ != 0)
        out += '&';
    return true;
}

// Appends the fields of one form (a query or a body); `count` counts the fields written so far.
void appendParameters(std::string& out, std::string_view form, std::size_t& count)
{
    while (!form.empty()) {
        const std::size_t end = form.find('&');
        const std::string_view field = form.substr(0, end);
        form = end == std::string_view::npos ? std::string_view{} : form.substr(end + 1);
        if (field.empty())
            continue;
        if (!beginParameter(out, count))
            return;
        const std::size_t equals = field.find('=');
        const std::string_view name = field.substr(0, equals);
        const std::string_view value = equals == std::string_view::npos ? std::string_view{} : field.substr(equals + 1);
        std::string decodedName;
        try {
            decodedName = percentDecode(name);
        } catch (...) {
            decodedName.clear();
        }
        bool shown = false;
        for (std::string_view known : kShownValues)
            shown = shown || decodedName == known;
        appendEscaped(out, shown ? std::string_view(decodedName) : name, kMaxName);
        out += '=';
        if (shown) {
            appendEscaped(out, value, kMaxValue);
        } else {
            out += '[';
            out += std::to_string(decodedLength(value));
            out += ']';
        }
    }
}

// Appends a text/plain body: the text to encode, given only as chl's length.
void appendTextBody(std::string& out, std::string_view text, std::size_t& count)
{
    if (!beginParameter(out, count))
        return;
    out += "chl=[";
    out += std::to_string(text.size());
    out += ']';
}

void appendTime(std::string& out, std::chrono::system_clock::time_point time)
{
    const auto sinceEpoch = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
    const std::time_t seconds = std::time_t(sinceEpoch.count() / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    out.append(text, length);
    const int milliseconds = int(sinceEpoch.count() % 1000);
    char fraction[8];
    std::snprintf(fraction, sizeof fraction, ".%03dZ", milliseconds < 0 ? 0 : milliseconds);
    out += fraction;
}

void appendField(std::string& out, std::string_view text, std::size_t limit)
{
    out += ' ';
    if (text.empty())
        out += '-';
    else
        appendEscaped(out, text, limit);
}

}  // namespace

std::string accessLogLine(const AccessRecord& record)
{
    std::string line;
    line.reserve(160);
    appendTime(line, record.time);
    appendField(line, record.client, kMaxPath);
    appendField(line, record.method, kMaxName);

    const std::size_t mark = record.target.find('?');
    const std::string_view path = record.target.substr(0, mark);
    const std::string_view query = mark == std::string_view::npos ? std::string_view{} : record.target.substr(mark + 1);
    appendField(line, path, kMaxPath);

    line += ' ';
    const std::size_t before = line.size();
    std::size_t count = 0;
    appendParameters(line, query, count);
    if (record.bodyIsText)
        appendTextBody(line, record.body, count);
    else
        appendParameters(line, record.body, count);
    if (record.uploadBytes && beginParameter(line, count))
        line += "file=[" + std::to_string(*record.uploadBytes) + "]";
    if (record.codesFound && beginParameter(line, count))
        line += "codes=" + std::to_string(*record.codesFound);
    if (line.size() == before)
        line += '-';

    line += ' ';
    line += record.status == 0 ? "-" : std::to_string(record.status);
    line += ' ';
    line += record.bytes ? std::to_string(*record.bytes) : "-";
    line += ' ';
    line += std::to_string(record.took.count() < 0 ? 0 : record.took.count());
    return line;
}

}  // namespace chartd
