#include "FakeChartService.h"

#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartQuery.h"
#include "chartd/api/Renderer.h"
#include "ChartRequest.h"

#include <algorithm>
#include <string_view>

namespace {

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

testsupport::Reply chartReply(const testsupport::Request& request)
{
    const auto mark = request.target.find('?');
    const std::string_view query =
        mark == std::string::npos ? std::string_view{} : std::string_view(request.target).substr(mark + 1);
    chartd::ChartQueryOptions options;
    options.acceptEmptyText = true;
    try {
        return testsupport::Reply::ok(chartd::renderChart(chartd::parseChartQuery(query, options)), "image/png");
    } catch (const chartd::BadRequest& refusal) {
        return testsupport::Reply::withStatus(400, std::string(refusal.what()) + "\n", "text/plain; charset=utf-8");
    }
}

}  // namespace

FakeChartService::FakeChartService()
    : m_server(chartReply)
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
    m_server.setHandler(chartReply);
}

std::map<std::string, std::string> FakeChartService::lastQuery() const
{
    const auto requests = m_server.requests();
    return requests.empty() ? std::map<std::string, std::string>{} : parseQuery(requests.back().target);
}

std::string FakeChartService::qrPng(const std::string& payload, int width, int height)
{
    chartd::ChartQuery query;
    query.width = width;
    query.height = height;
    query.level = chartd::EcLevel::L;
    query.margin = 1;
    query.text = payload;
    return chartd::renderChart(query);
}

std::string RefusingBaseUrl()
{
    static const testsupport::RefusingPort port;
    return port.baseUrl();
}
