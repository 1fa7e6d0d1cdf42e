#include "ChartClient.h"

#include <memory>
#include <new>
#include <utility>

#include "ChartRequest.h"
#include "Exception.h"
#include "Internet.h"
#include "TMemoryStream.h"

void FetchQRImage(std::uint16_t width, std::uint16_t height, std::uint8_t levelIndex,
                  std::u16string_view margin, std::u16string_view encoding,
                  std::u16string_view text, TMemoryStream& target, DownloadedResponse* response,
                  std::stop_token stop)
{
    const std::string url = BuildChartUrl(ChartServiceBase(), width, height, levelIndex, margin, encoding, text);
    DownloadToStream(url, target, response, std::move(stop));
}

void DownloadToStream(const std::string& url, TMemoryStream& target, DownloadedResponse* response,
                      std::stop_token stop)
{
    const auto fail = [response](InternetFailure failure) {
        if (response)
            response->failure = failure;
    };
    if (response)
        response->timeouts = GetInternetTimeouts();
    // Declaration order is the opening order; destruction closes in reverse on every path.
    const std::unique_ptr<InternetSession> session = InternetSession::Open("");
    if (!session) {
        fail(InternetFailure::Other);
        return;
    }

    target.SetPosition(0);

    std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[kReadBufferBytes]);
    if (!buffer)
        throw EOutOfMemory();

    InternetFailure failure = InternetFailure::None;
    const std::unique_ptr<InternetResponse> opened = session->OpenUrl(url, std::move(stop), &failure);
    if (!opened) {
        fail(failure);
        return;
    }
    if (response) {
        try {
            response->status = opened->StatusCode();
            response->contentType = opened->ContentType();
            response->failure = InternetFailure::None;
        } catch (const std::bad_alloc&) {
            throw EOutOfMemory();
        }
    }

    std::size_t stored = 0;
    for (;;) {
        std::size_t received = 0;
        if (!opened->Read(buffer.get(), kReadBufferBytes, &received)) {
            fail(opened->Failure());
            break;
        }
        if (received == 0)
            break;
        if (received > kMaxBodyBytes - stored)
            throw EOutOfMemory();
        target.Write(buffer.get(), received);
        stored += received;
    }
}
