#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace chartd {

// A chart ready to send: the picture file (or the text of a validate answer), its strong entity
// tag and its Content-Type.
struct RenderedChart {
    std::string body;
    std::string etag;  // quoted, as it goes into an ETag header: "\"0123456789abcdef\""
    const char* contentType = "image/png";  // a string that outlives the chart
};

// The chart for a body: the body with its entityTag and the given Content-Type.
RenderedChart withEntityTag(std::string body, const char* contentType = "image/png");

// Draws the chart for a request's form-encoded parameters (the URL's query, then for POST the
// body, joined by '&'). Called from several server threads at once; throws BadRequest for a
// request it cannot serve.
using ChartSource = std::function<RenderedChart(std::string_view formEncoded)>;

class Metrics;

// chartd's own source: checkChartQuery, then renderChart, keeping recently drawn charts in a
// ChartCache of cacheBytes (0 draws every chart afresh). For chof=validate, the answer is UTF-8
// plain text instead: "ok" or the request's chartProblems, one line each, every line ended by a
// line break; such answers are not cached, as they cost little to work out. With metrics, it
// counts its cache's hits and misses and times each drawing there, and lets the metrics read the
// cache's size; metrics must then outlive the source.
ChartSource renderingChartSource(std::size_t cacheBytes, Metrics* metrics = nullptr);

}  // namespace chartd
