#pragma once

#include <cstddef>
#include <cstdint>

namespace chartd {

// A read-only view of a square grid of modules kept as bits, as a QR symbol holds them: row y
// starts at words + y * wordsPerRow, and module x of a row is bit x % 64 of word x / 64, 1 for dark.
// The words belong to the caller and must outlive the view.
struct ModuleGrid {
    int size = 0;                         // modules a side, >= 1
    std::size_t wordsPerRow = 0;          // >= (size + 63) / 64
    const std::uint64_t* words = nullptr;

    bool dark(int x, int y) const { return (words[std::size_t(y) * wordsPerRow + std::size_t(x / 64)] >> (x % 64) & 1) != 0; }

    // Calls run(x, y, length) for each run of dark modules in a row, row by row from the top and
    // left to right: `length` (>= 1) dark modules from column x of row y.
    template <typename Run>
    void forEachDarkRun(Run&& run) const
    {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size;) {
                if (!dark(x, y)) {
                    ++x;
                    continue;
                }
                int length = 1;
                while (x + length < size && dark(x + length, y))
                    ++length;
                run(x, y, length);
                x += length;
            }
        }
    }
};

}  // namespace chartd
