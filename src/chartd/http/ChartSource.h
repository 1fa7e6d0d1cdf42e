#pragma once

#include "chartd/api/RenderedChart.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace chartd {

// Draws the chart for a request's form-encoded parameters (the URL's query, then for POST the
// body, joined by '&'). Called from several server threads at once; throws BadRequest for a
// request it cannot serve, a ChartRefusal where the refusal is one (see renderChart), so that the
// other APIs can say it in their words.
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
