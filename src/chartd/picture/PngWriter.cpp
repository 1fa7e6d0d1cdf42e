#include "chartd/picture/PngWriter.h"

#include "chartd/picture/DeflateRows.h"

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

// The PNG file of the picture: 1-bit grayscale without colours, else 1-bit with the two-entry
// palette (index 0 the modules, 1 the background) and their alphas where one is below 255.
std::string writePng(const BilevelPicture& picture, const ChartColours* colours)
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
    // Bit depth 1, grayscale or palette, deflate, adaptive filtering (every line says "none"), not
    // interlaced.
    if (!colours)
        out.append("\x01\x00\x00\x00\x00", 5);
    else
        out.append("\x01\x03\x00\x00\x00", 5);
    endChunk(out, chunk);

    if (colours) {
        const Rgba entries[2] = {colours->modules, colours->background};
        chunk = beginChunk(out, "PLTE");
        for (const Rgba& entry : entries) {
            out.push_back(char(entry.red));
            out.push_back(char(entry.green));
            out.push_back(char(entry.blue));
        }
        endChunk(out, chunk);
        // Entries past the last tRNS byte are opaque: the background's byte only when it needs one.
        if (entries[0].alpha != 255 || entries[1].alpha != 255) {
            chunk = beginChunk(out, "tRNS");
            out.push_back(char(entries[0].alpha));
            if (entries[1].alpha != 255)
                out.push_back(char(entries[1].alpha));
            endChunk(out, chunk);
        }
    }

    chunk = beginChunk(out, "IDAT");
    deflateRows(picture.rows.data(), picture.height, rowBytes, out);
    endChunk(out, chunk);

    chunk = beginChunk(out, "IEND");
    endChunk(out, chunk);
    return out;
}

}  // namespace

std::string writeBilevelPng(const BilevelPicture& picture)
{
    return writePng(picture, nullptr);
}

std::string writeTwoColourPng(const BilevelPicture& picture, const ChartColours& colours)
{
    return writePng(picture, &colours);
}

}  // namespace chartd
