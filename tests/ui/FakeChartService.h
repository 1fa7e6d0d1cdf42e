#pragma once

#include "LoopbackHttpServer.h"

#include <map>
#include <string>

// A chart service on loopback for the window's tests: answers every /chart request with a PNG
// QR picture of the requested size holding the request's chl text (drawn with libqrencode),
// unless a test sets another reply. Points the program's chart client at itself while it
// lives.
class FakeChartService {
public:
    // Larger requests get a 400 HTML page instead of a picture.
    static constexpr long long kMaxPixels = 1'000'000;

    FakeChartService();
    ~FakeChartService();
    FakeChartService(const FakeChartService&) = delete;
    FakeChartService& operator=(const FakeChartService&) = delete;

    testsupport::LoopbackHttpServer& server() { return m_server; }

    // Answers every request from now on with reply; answerWithQr() goes back to pictures.
    void answerWith(testsupport::Reply reply);
    void answerWithQr();

    // The query of the last request, parameter by parameter, values as sent (still
    // percent-encoded). Empty when no request has arrived.
    std::map<std::string, std::string> lastQuery() const;
    std::size_t requestCount() const { return m_server.requests().size(); }

    // The PNG picture of a QR symbol holding payload, width x height pixels.
    static std::string qrPng(const std::string& payload, int width, int height);

    // %XX and "+" decoded.
    static std::string percentDecode(const std::string& text);

private:
    testsupport::LoopbackHttpServer m_server;
};

// A base address where nothing listens: connections are refused.
std::string RefusingBaseUrl();
