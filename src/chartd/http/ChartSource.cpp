#include "chartd/http/ChartSource.h"

#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartCache.h"
#include "chartd/api/ChartQuery.h"
#include "chartd/api/Renderer.h"
#include "chartd/ops/Metrics.h"

#include <memory>

namespace chartd {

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
