#include "chartd/api/Renderer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A 60-character URL, as a client sends it: percent-encoded in chl.
const std::string kUrl = "https://www.example.org/products/qr-codes/item?id=0123456789";
const std::string kEncodedUrl = "https%3A%2F%2Fwww.example.org%2Fproducts%2Fqr-codes%2Fitem%3Fid%3D0123456789";

void renderUrl(benchmark::State& state)
{
    const std::string size = std::to_string(state.range(0));
    const std::string query = "chs=" + size + "x" + size + "&cht=qr&chld=L|1&choe=UTF-8&chl=" + kEncodedUrl;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string png = chartd::renderChartRequest(query);
        bytes = png.size();
        benchmark::DoNotOptimize(png.data());
    }
    state.counters["png_bytes"] = double(bytes);
}

}  // namespace

static_assert(sizeof("https://www.example.org/products/qr-codes/item?id=0123456789") - 1 == 60);

BENCHMARK(renderUrl)->Arg(150)->Arg(999)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
