#include "FakeChartService.h"

#include "ChartRequest.h"
#include "TMemoryStream.h"
#include "TPngImage.h"

#include <qrencode.h>

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

struct QrCodeFree {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};

std::map<std::string, std::string> parseQuery(const std::string& target)
{
    std::map<std::string, std::string> query;
    const auto mark = target.find('?');
    if (mark == std::string::npos)
        return query;
    std::size_t start = mark + 1;
    while (start <= target.size()) {
        const auto end = std::min(target.find('&', start), target.size());
        const std::string pair = target.substr(start, end - start);
        const auto equals = pair.find('=');
        if (equals != std::string::npos)
            query[pair.substr(0, equals)] = pair.substr(equals + 1);
        start = end + 1;
    }
    return query;
}

testsupport::Reply qrReply(const testsupport::Request& request)
{
    auto query = parseQuery(request.target);
    int width = 0;
    int height = 0;
    if (std::sscanf(query["chs"].c_str(), "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0
        || static_cast<long long>(width) * height > FakeChartService::kMaxPixels)
        return testsupport::Reply::withStatus(400, "<html><body>Bad chs</body></html>");
    return testsupport::Reply::ok(
        FakeChartService::qrPng(FakeChartService::percentDecode(query["chl"]), width, height), "image/png");
}

}  // namespace

FakeChartService::FakeChartService()
    : m_server(qrReply)
{
    SetChartServiceBase(m_server.baseUrl());
}

FakeChartService::~FakeChartService()
{
    SetChartServiceBase(RefusingBaseUrl());
}

void FakeChartService::answerWith(testsupport::Reply reply)
{
    m_server.setHandler([reply](const testsupport::Request&) { return reply; });
}

void FakeChartService::answerWithQr()
{
    m_server.setHandler(qrReply);
}

std::map<std::string, std::string> FakeChartService::lastQuery() const
{
    const auto requests = m_server.requests();
    return requests.empty() ? std::map<std::string, std::string>{} : parseQuery(requests.back().target);
}

std::string FakeChartService::qrPng(const std::string& payload, int width, int height)
{
    std::unique_ptr<QRcode, QrCodeFree> code(QRcode_encodeData(static_cast<int>(payload.size()),
        reinterpret_cast<const unsigned char*>(payload.data()), 0, QR_ECLEVEL_L));
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4, 255);
    if (code) {
        const int modules = code->width;
        const int scale = std::max(1, std::min(width, height) / (modules + 2));
        const int left = (width - modules * scale) / 2;
        const int top = (height - modules * scale) / 2;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const int mx = (x - left) >= 0 ? (x - left) / scale : -1;
                const int my = (y - top) >= 0 ? (y - top) / scale : -1;
                if (mx < 0 || my < 0 || mx >= modules || my >= modules)
                    continue;
                if (code->data[my * modules + mx] & 1) {
                    auto* pixel = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
                    pixel[0] = pixel[1] = pixel[2] = 0;
                }
            }
        }
    }
    TPngImage picture;
    picture.Assign(width, height, std::move(rgba));
    TMemoryStream stream;
    picture.SaveToStream(stream);
    const auto bytes = stream.Bytes();
    return std::string(bytes.begin(), bytes.end());
}

std::string FakeChartService::percentDecode(const std::string& text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] == '%' && i + 2 < text.size()) {
            decoded += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

std::string RefusingBaseUrl()
{
    // A port the system just handed out and that is closed again: connections are refused.
    std::string base;
    {
        testsupport::LoopbackHttpServer probe;
        base = probe.baseUrl();
    }
    return base;
}
