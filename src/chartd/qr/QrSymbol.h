#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace chartd {

// A finished QR symbol without its quiet zone: size x size modules, each dark or light, kept as
// bits so that writers can take whole runs of a row at once. Holds its modules inline (no heap).
class QrSymbol {
public:
    static constexpr int kMaxSize = 177;  // version 40
    static constexpr int kMaxWordsPerRow = (kMaxSize + 63) / 64;

    // An all-light symbol of the given version (1 .. 40): size 17 + 4 * version.
    explicit QrSymbol(int version);

    int version() const { return m_version; }
    int size() const { return m_size; }
    // Words per row: (size + 63) / 64.
    int wordsPerRow() const { return m_wordsPerRow; }

    // Row y (0 .. size - 1) as wordsPerRow() words: module x is bit x % 64 of word x / 64, 1 for
    // dark; the bits past the last module are 0.
    const std::uint64_t* row(int y) const { return m_modules.data() + std::size_t(y) * kMaxWordsPerRow; }
    std::uint64_t* row(int y) { return m_modules.data() + std::size_t(y) * kMaxWordsPerRow; }

    // Whether the module in column x, row y (both 0 .. size - 1) is dark.
    bool dark(int x, int y) const { return (row(y)[x / 64] >> (x % 64) & 1) != 0; }
    void setDark(int x, int y, bool dark);

private:
    int m_version;
    int m_size;
    int m_wordsPerRow;
    std::array<std::uint64_t, std::size_t(kMaxSize) * kMaxWordsPerRow> m_modules{};
};

}  // namespace chartd
