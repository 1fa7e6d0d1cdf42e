#include "ChartSource.h"

#include "ChartCache.h"
#include "ChartQuery.h"
#include "HttpHeaders.h"
#include "Renderer.h"

#include <memory>

namespace chartd {

RenderedChart withEntityTag(std::string png)
{
    RenderedChart chart;
    chart.etag = entityTag(png);
    chart.png = std::move(png);
    return chart;
}

ChartSource renderingChartSource(std::size_t cacheBytes)
{
    auto cache = std::make_shared<ChartCache>(cacheBytes);
    return [cache](std::string_view formEncoded) {
        return cache->get(parseChartQuery(formEncoded),
                          [](const ChartQuery& query) { return withEntityTag(renderChart(query)); });
    };
}

}  // namespace chartd
