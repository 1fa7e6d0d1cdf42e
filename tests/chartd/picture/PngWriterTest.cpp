// The PNG writer's compressed rows against zlib's own inflate, and whole files read back by libpng.
#include "chartd/picture/DeflateRows.h"
#include "chartd/picture/PngWriter.h"
#include "QrDecode.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using Row = std::vector<std::uint8_t>;

// The uncompressed stream: each row behind its filter byte 0.
std::string scanLines(const std::vector<const std::uint8_t*>& rows, std::size_t rowBytes)
{
    std::string raw;
    for (const std::uint8_t* row : rows) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(row), rowBytes);
    }
    return raw;
}

// zlib's inflate, which checks the stream's structure and its Adler-32; nothing when it fails.
std::optional<std::string> inflate(const std::string& stream, std::size_t expectedSize)
{
    std::string out(expectedSize + 1, '\0');
    uLongf length = uLongf(out.size());
    const int status = uncompress(reinterpret_cast<Bytef*>(out.data()), &length,
                                  reinterpret_cast<const Bytef*>(stream.data()), uLong(stream.size()));
    if (status != Z_OK)
        return std::nullopt;
    out.resize(length);
    return out;
}

Row randomRow(std::size_t bytes, std::mt19937& random)
{
    Row row(bytes);
    for (std::uint8_t& b : row)
        b = std::uint8_t(random());
    return row;
}

// Byte values whose counts are the Fibonacci numbers 1, 1, 2, 3, 5, ... (21 of them), never two
// equal bytes side by side: a plain Huffman code for these counts is 20 bits deep, past deflate's
// 15, and no run turns literals into copies.
Row fibonacciRow()
{
    std::vector<std::uint32_t> counts = {1, 1};
    while (counts.size() < 21)
        counts.push_back(counts[counts.size() - 1] + counts[counts.size() - 2]);
    Row row;
    int previous = -1;
    for (;;) {
        int pick = -1;
        for (int k = 0; k < int(counts.size()); ++k) {
            if (k != previous && counts[std::size_t(k)] > 0 && (pick < 0 || counts[std::size_t(k)] > counts[std::size_t(pick)]))
                pick = k;
        }
        if (pick < 0)
            break;
        --counts[std::size_t(pick)];
        row.push_back(std::uint8_t(pick * 7));
        previous = pick;
    }
    return row;
}

TEST(DeflateRows, ZlibInflatesEveryStreamToTheScanLines)
{
    std::mt19937 random(11);
    const Row white(125, 0xFF);
    const Row whiteCopy(125, 0xFF);
    const Row a = randomRow(125, random);
    const Row b = randomRow(125, random);
    const Row one = {0x5A};
    const Row other = {0xA5};
    const Row wide = randomRow(1000, random);
    const Row wideOther = randomRow(1000, random);
    const Row widest = randomRow(32767, random);
    const Row odd = randomRow(259, random);  // a repeat of 260 bytes: 258 and 2 cannot be said
    const Row noise = randomRow(300, random);
    Row runs(300);
    for (std::size_t i = 0; i < runs.size(); ++i)
        runs[i] = std::uint8_t(i / 37 % 2 == 0 ? 0x00 : 0xFF);
    const Row skewed = fibonacciRow();

    struct Case {
        const char* name;
        std::size_t rowBytes;
        std::vector<const std::uint8_t*> rows;
    };
    auto repeat = [](const Row& row, int times) { return std::vector<const std::uint8_t*>(std::size_t(times), row.data()); };
    auto join = [](std::vector<std::vector<const std::uint8_t*>> parts) {
        std::vector<const std::uint8_t*> rows;
        for (const auto& part : parts)
            rows.insert(rows.end(), part.begin(), part.end());
        return rows;
    };
    const std::vector<Case> cases = {
        {"one row of one byte", 1, {one.data()}},
        {"one-byte rows, one repeat", 1, repeat(one, 2)},
        {"one-byte rows, many repeats", 1, repeat(one, 700)},
        {"one-byte rows, alternating", 1, join({repeat(one, 1), repeat(other, 1), repeat(one, 1), repeat(other, 2)})},
        {"a row over and over", 125, repeat(a, 1000)},
        {"rows equal by content only", 125, join({repeat(white, 3), repeat(whiteCopy, 4), repeat(white, 1)})},
        {"a row seen again within the window", 1000, join({repeat(wide, 1), repeat(wideOther, 20), repeat(wide, 2)})},
        {"a row seen again past the window", 1000, join({repeat(wide, 1), repeat(wideOther, 40), repeat(wide, 2)})},
        {"a repeat that does not split into whole pieces", 259, repeat(odd, 2)},
        {"the widest rows, a repeat at the window's size", 32767, repeat(widest, 2)},
        {"runs of one value", 300, join({repeat(runs, 5), repeat(noise, 1), repeat(runs, 1)})},
        {"random rows, every byte value", 125, join({repeat(a, 1), repeat(b, 1), repeat(a, 1), repeat(b, 3)})},
        {"frequencies too skewed for a plain Huffman code", skewed.size(), repeat(skewed, 1)},
    };
    // Short rows with a run of four to six equal bytes at every offset, the row's ends included.
    std::vector<Row> shortRows;
    std::vector<Case> runCases;
    for (std::size_t bytes = 4; bytes <= 24; ++bytes) {
        for (std::size_t at = 0; at + 4 <= bytes; ++at) {
            Row row = randomRow(bytes, random);
            const std::size_t length = std::min<std::size_t>(4 + at % 3, bytes - at);
            std::fill_n(row.begin() + std::ptrdiff_t(at), length, std::uint8_t(0xA7));
            shortRows.push_back(row);
        }
    }
    for (const Row& row : shortRows)
        runCases.push_back({"a run in a short row", row.size(), {row.data()}});

    std::vector<Case> all = cases;
    all.insert(all.end(), runCases.begin(), runCases.end());
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        std::string stream = "prefix";  // appended to, not replaced
        chartd::deflateRows(c.rows.data(), int(c.rows.size()), c.rowBytes, stream);
        ASSERT_EQ(stream.substr(0, 6), "prefix");
        const std::string expected = scanLines(c.rows, c.rowBytes);
        const auto inflated = inflate(stream.substr(6), expected.size());
        ASSERT_TRUE(inflated);
        EXPECT_TRUE(*inflated == expected);
        // Repeats cost a few bytes, not their length.
        if (c.rows.size() >= 700) {
            EXPECT_LT(stream.size(), 1000u);
        }
    }
}

TEST(PngWriter, LibpngReadsBackEveryPixel)
{
    std::mt19937 random(3);
    for (const int width : {1, 7, 8, 9, 150, 999}) {
        for (const int height : {1, 2, 151}) {
            SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
            const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
            std::vector<Row> distinct;
            for (int i = 0; i < 5; ++i)
                distinct.push_back(randomRow(rowBytes, random));
            chartd::BilevelPicture picture;
            picture.width = width;
            picture.height = height;
            for (int y = 0; y < height; ++y)
                picture.rows.push_back(distinct[std::size_t(y / 7 % 5)].data());

            const std::string png = chartd::writeBilevelPng(picture);
            ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
            EXPECT_EQ(png.substr(12, 4), "IHDR");
            EXPECT_EQ(png.substr(37, 4), "IDAT");
            EXPECT_EQ(png.substr(png.size() - 12), std::string("\0\0\0\0IEND\xAE\x42\x60\x82", 12));
            const auto gray = glyphon::test::readPngGray(png);
            ASSERT_TRUE(gray);
            ASSERT_EQ(gray->width, width);
            ASSERT_EQ(gray->height, height);
            int wrong = 0;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    const bool white = (picture.rows[std::size_t(y)][x / 8] >> (7 - x % 8) & 1) != 0;
                    wrong += gray->pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] != (white ? 255 : 0);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(PngWriter, RefusesAPictureWithoutPixelsOrRows)
{
    const std::uint8_t row[1] = {0};
    chartd::BilevelPicture noWidth{0, 1, {row}};
    chartd::BilevelPicture rowMissing{8, 2, {row}};
    EXPECT_THROW(chartd::writeBilevelPng(noWidth), std::invalid_argument);
    EXPECT_THROW(chartd::writeBilevelPng(rowMissing), std::invalid_argument);
}

}  // namespace
