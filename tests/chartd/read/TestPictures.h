#pragma once

#include "chartd/api/Renderer.h"

#include <zlib.h>

#include <cstdint>
#include <string>

namespace chartd::test {

// A chart as chartd draws it, for the query's parameters (cht=qr is added).
inline std::string chartPicture(const std::string& parameters)
{
    return renderChartRequest("cht=qr&" + parameters);
}

inline void appendBigEndian32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += char((value >> shift) & 0xFF);
}

// A PNG that is nothing but its header: width x height pixels of 8-bit gray, a one-byte IDAT and
// IEND, each chunk with its right CRC.
inline std::string pngHeaderOnly(std::uint32_t width, std::uint32_t height)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    const auto chunk = [&png](const std::string& type, const std::string& data) {
        appendBigEndian32(png, std::uint32_t(data.size()));
        const std::string typed = type + data;
        png += typed;
        appendBigEndian32(png, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(typed.data()), uInt(typed.size()))));
    };
    std::string header;
    appendBigEndian32(header, width);
    appendBigEndian32(header, height);
    header += std::string("\x08\x00\x00\x00\x00", 5);
    chunk("IHDR", header);
    chunk("IDAT", std::string("\x78\x01", 2));
    chunk("IEND", {});
    return png;
}

// A GIF whose logical screen is screenWidth x screenHeight and whose one frame, with a two-colour
// table, claims frameWidth x frameHeight, followed by a few bytes of LZW data only.
inline std::string gifHeaderOnly(std::uint16_t screenWidth, std::uint16_t screenHeight, std::uint16_t frameWidth,
                                 std::uint16_t frameHeight)
{
    const auto little16 = [](std::uint16_t v) { return std::string{char(v & 0xFF), char(v >> 8)}; };
    std::string gif = "GIF89a" + little16(screenWidth) + little16(screenHeight) + std::string("\x80\x00\x00", 3);
    gif += std::string("\x00\x00\x00\xff\xff\xff", 6);  // the global table: black, white
    gif += "," + little16(0) + little16(0) + little16(frameWidth) + little16(frameHeight) + std::string(1, '\0');
    gif += std::string("\x02\x02\x44\x01\x00;", 6);
    return gif;
}

}  // namespace chartd::test
