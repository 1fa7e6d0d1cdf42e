#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace chartd {

// A chart ready to send: the PNG file and its strong entity tag.
struct RenderedChart {
    std::string png;
    std::string etag;  // quoted, as it goes into an ETag header: "\"0123456789abcdef\""
};

// The chart for a PNG file: the file with its entityTag.
RenderedChart withEntityTag(std::string png);

// Draws the chart for a request's form-encoded parameters (the URL's query, then for POST the
// body, joined by '&'). Called from several server threads at once; throws BadRequest for a
// request it cannot serve.
using ChartSource = std::function<RenderedChart(std::string_view formEncoded)>;

// chartd's own source: parseChartQuery, then renderChart, keeping recently drawn charts in a
// ChartCache of cacheBytes (0 draws every chart afresh).
ChartSource renderingChartSource(std::size_t cacheBytes);

}  // namespace chartd
