// Feeds arbitrary query text to the chart service's request parsing and rendering: either a
// 400 reason, or a PNG picture of exactly the requested size; never a crash or a hang.
#include "BadRequest.h"
#include "ChartQuery.h"
#include "ChartSource.h"
#include "Renderer.h"

#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view query(reinterpret_cast<const char*>(data), size);
    try {
        const chartd::ChartQuery parsed = chartd::parseChartQuery(query);
        const chartd::RenderedChart chart = chartd::withEntityTag(chartd::renderChart(parsed));

        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, chart.png.data(), chart.png.size()))
            std::abort();
        const bool sizeMatches = static_cast<int>(image.width) == parsed.width &&
                                 static_cast<int>(image.height) == parsed.height;
        png_image_free(&image);
        if (!sizeMatches || chart.etag.size() < 3)
            std::abort();
    } catch (const chartd::BadRequest& bad) {
        const std::string_view reason = bad.what();
        if (reason.empty() || reason.find('\n') != std::string_view::npos)
            std::abort();
    }
    return 0;
}
