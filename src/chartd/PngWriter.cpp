#include "PngWriter.h"

#include "DeflateRows.h"

#include <zlib.h>

#include <stdexcept>

namespace chartd {
namespace {

void putBigEndian(std::string& out, std::uint32_t value)
{
    const char bytes[] = {char(value >> 24), char(value >> 16 & 0xFF), char(value >> 8 & 0xFF), char(value & 0xFF)};
    out.append(bytes, 4);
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
    // Bit depth 1, grayscale, deflate, adaptive filtering (every line says "none"), not interlaced.
    out.append("\x01\x00\x00\x00\x00", 5);
    endChunk(out, chunk);

    chunk = beginChunk(out, "IDAT");
    deflateRows(picture.rows.data(), picture.height, rowBytes, out);
    endChunk(out, chunk);

    chunk = beginChunk(out, "IEND");
    endChunk(out, chunk);
    return out;
}

}  // namespace chartd
