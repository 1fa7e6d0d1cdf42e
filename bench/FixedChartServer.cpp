// The chart server's HTTP set-up answering every chart request with one chart drawn at start-up:
// what the HTTP layer alone can reach, to compare chartd's requests per second against.
// Same command line as chartd.
#include "chartd/api/Renderer.h"
#include "chartd/http/ChartSource.h"
#include "chartd/service/ServerProgram.h"

int main(int argc, char* argv[])
{
    const chartd::RenderedChart fixed = chartd::withEntityTag(chartd::renderChartRequest(
        "chs=150x150&cht=qr&chld=L|1&choe=UTF-8&chl=https%3A%2F%2Fwww.example.org%2Fproducts%2Fqr-codes%2Fitem%3Fid%3D0123456789"));
    return chartd::runServerProgram("chartd_fixed_server",
                                    "Usage: chartd_fixed_server [--listen HOST:PORT] [--threads N]\n"
                                    "Answers every /chart request with the same pre-rendered PNG.\n",
                                    argc, argv, [fixed](std::string_view) { return fixed; });
}
