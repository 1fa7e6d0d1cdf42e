#include "PngWriter.h"

#include "DeflateRows.h"

#include <zlib.h>

#include <stdexcept>

namespace chartd {
namespace {

void putBigEndian(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(value >> shift & 0xFF));
}

// Closes the chunk whose length field starts at `start`: fills in the length and appends the CRC
// of its type and data.
void endChunk(std::string& out, std::size_t start)
{
    const std::size_t typeAt = start + 4;
    const auto length = std::uint32_t(out.size() - typeAt - 4);
    for (int i = 0; i < 4; ++i)
        out[start + std::size_t(i)] = char(length >> (24 - 8 * i) & 0xFF);
    const auto crc = std::uint32_t(
        crc32(0, reinterpret_cast<const Bytef*>(out.data() + typeAt), static_cast<uInt>(out.size() - typeAt)));
    putBigEndian(out, crc);
}

std::size_t beginChunk(std::string& out, const char* type)
{
    const std::size_t start = out.size();
    out.append(4, '\0');
    out.append(type, 4);
    return start;
}

}  // namespace

std::string writeBilevelPng(const BilevelPicture& picture)
{
    if (picture.width < 1 || picture.height < 1 || picture.rows.size() != std::size_t(picture.height))
        throw std::invalid_argument("writeBilevelPng: the picture needs at least one pixel and one row per line");
    const std::size_t rowBytes = (std::size_t(picture.width) + 7) / 8;

    std::string out;
    out.reserve(1024);
    out.append("\x89PNG\r\n\x1a\n", 8);

    std::size_t chunk = beginChunk(out, "IHDR");
    putBigEndian(out, std::uint32_t(picture.width));
    putBigEndian(out, std::uint32_t(picture.height));
    out.push_back(1);  // bit depth
    out.push_back(0);  // grayscale
    out.push_back(0);  // deflate
    out.push_back(0);  // adaptive filtering (every line says "none")
    out.push_back(0);  // not interlaced
    endChunk(out, chunk);

    chunk = beginChunk(out, "IDAT");
    deflateRows(picture.rows.data(), picture.height, rowBytes, out);
    endChunk(out, chunk);

    chunk = beginChunk(out, "IEND");
    endChunk(out, chunk);
    return out;
}

}  // namespace chartd
