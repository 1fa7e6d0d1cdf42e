#include "NoPictureReason.h"

#include "ChartClient.h"

#include <chrono>
#include <cstdio>

namespace {

// "60 s", "1.5 s": whole seconds as they are, anything else to a tenth.
std::string seconds(std::chrono::milliseconds limit)
{
    char text[32];
    const long long ms = limit.count();
    if (ms % 1000 == 0)
        std::snprintf(text, sizeof text, "%lld s", ms / 1000);
    else
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

std::string NoPictureReason(std::string_view base, const DownloadedResponse& response)
{
    std::string what;
    switch (response.failure) {
    case InternetFailure::Cancelled:
        return {};
    case InternetFailure::None:
        what = "sent an empty answer";
        break;
    case InternetFailure::Refused:
        what = "refused the connection";
        break;
    case InternetFailure::Unreachable:
        what = "could not be reached";
        break;
    case InternetFailure::HostNotFound:
        what = "could not be found (its host name does not resolve)";
        break;
    case InternetFailure::ConnectTimedOut:
        what = "could not be connected to within " + seconds(response.timeouts.connect);
        break;
    case InternetFailure::TimedOut:
        what = "did not answer within " + seconds(response.timeouts.idle);
        break;
    case InternetFailure::Proxy:
        what = "could not be reached through the proxy";
        break;
    case InternetFailure::NoAnswer:
        what = "closed the connection without answering";
        break;
    case InternetFailure::Other:
        what = "could not be asked for it";
        break;
    }
    std::string line = "No picture: the chart service at ";
    line += base;
    line += ' ';
    line += what;
    return line;
}
