#pragma once

#include "LoopbackHttpServer.h"

#include <map>
#include <string>

// A chart service on loopback for the window's tests: answers every /chart request with the
// picture chartd draws for it (an empty chl included, as a symbol that holds nothing), or with
// chartd's 400 and its reason, unless a test sets another reply. Points the program's chart
// client at itself while it lives.
class FakeChartService {
public:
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

    // The PNG picture of a QR symbol holding payload (level L, one module of quiet zone), width x
    // height pixels, as chartd draws it. payload must fit.
    static std::string qrPng(const std::string& payload, int width, int height);

private:
    testsupport::LoopbackHttpServer m_server;
};

// A base address where nothing listens: connections are refused. The port stays bound, so that
// no one else takes it, until the test program ends.
std::string RefusingBaseUrl();
