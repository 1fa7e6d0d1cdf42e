#include "ChartSource.h"

#include "BadRequest.h"
#include "ChartCache.h"
#include "ChartQuery.h"
#include "HttpHeaders.h"
#include "Renderer.h"

#include <memory>

namespace chartd {

RenderedChart withEntityTag(std::string body, const char* contentType)
{
    RenderedChart chart;
    chart.etag = entityTag(body);
    chart.body = std::move(body);
    chart.contentType = contentType;
    return chart;
}

ChartSource renderingChartSource(std::size_t cacheBytes)
{
    auto cache = std::make_shared<ChartCache>(cacheBytes);
    return [cache](std::string_view formEncoded) {
        const ChartQueryCheck check = checkChartQuery(formEncoded);
        if (check.query.format == ChartFormat::Validate && check.ok(ChartQueryCheck::kFormat)) {
            std::string report;
            for (const std::string& problem : chartProblems(check))
                report += problem + "\n";
            return withEntityTag(report.empty() ? "ok\n" : report, contentTypeOf(ChartFormat::Validate));
        }
        if (!check.problems.empty())
            throw BadRequest(check.problems.front());
        return cache->get(check.query, [](const ChartQuery& query) {
            return withEntityTag(renderChart(query), contentTypeOf(query.format));
        });
    };
}

}  // namespace chartd
