// Draws the render bench's chart COUNT times at SIZE x SIZE and prints the PNG bytes of the last
// one: a fixed amount of work for instruction counts under valgrind's callgrind, where a timed
// benchmark would pick its own number of iterations.
//   chartd_render_repeat COUNT SIZE
#include "chartd/api/Renderer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: chartd_render_repeat COUNT SIZE\n");
        return 2;
    }
    const int count = std::atoi(argv[1]);
    const std::string size = argv[2];
    const std::string query = "chs=" + size + "x" + size + "&cht=qr&chld=L|1&choe=UTF-8&chl=" +
                              "https%3A%2F%2Fwww.example.org%2Fproducts%2Fqr-codes%2Fitem%3Fid%3D0123456789";
    std::size_t bytes = 0;
    for (int i = 0; i < count; ++i)
        bytes = chartd::renderChartRequest(query).size();
    std::printf("%zu\n", bytes);
    return 0;
}
