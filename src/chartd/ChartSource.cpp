#include "ChartSource.h"

#include "BadRequest.h"
#include "ChartCache.h"
#include "ChartQuery.h"
#include "HttpHeaders.h"
#include "Metrics.h"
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

ChartSource renderingChartSource(std::size_t cacheBytes, Metrics* metrics)
{
    auto cache = std::make_shared<ChartCache>(cacheBytes);
    if (metrics)
        metrics->readCacheFrom([cache, cacheBytes] { return Metrics::CacheFigures{cache->sizeBytes(), cacheBytes}; });
    return [cache, metrics](std::string_view formEncoded) -> RenderedChart {
        const ChartQueryCheck check = checkChartQuery(formEncoded);
        if (check.query.format == ChartFormat::Validate && check.ok(ChartQueryCheck::kFormat)) {
            std::string report;
            for (const std::string& problem : chartProblems(check))
                report += problem + "\n";
            return withEntityTag(report.empty() ? "ok\n" : report, contentTypeOf(ChartFormat::Validate));
        }
        if (!check.problems.empty())
            throw BadRequest(check.problems.front());
        if (!metrics) {
            return cache->get(check.query, [](const ChartQuery& query) {
                return withEntityTag(renderChart(query), contentTypeOf(query.format));
            });
        }
        bool drawn = false;
        RenderedChart chart = cache->get(check.query, [&drawn, metrics](const ChartQuery& query) {
            drawn = true;
            metrics->countCacheLookup(false);
            const auto started = Metrics::Clock::now();
            RenderedChart drawing = withEntityTag(renderChart(query), contentTypeOf(query.format));
            metrics->countRender(Metrics::Clock::now() - started);
            return drawing;
        });
        if (!drawn)
            metrics->countCacheLookup(true);
        return chart;
    };
}

}  // namespace chartd
