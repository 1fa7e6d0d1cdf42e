// Reads the QR symbol in a PNG file with ZXing-cpp, for the desktop suite's shell steps.
// Usage: e2e_decode_png FILE
// Prints one line, "<width>x<height> <text>", the picture's size and the payload bytes with
// backslash, control bytes and bytes over 126 escaped (\r, \n, \t, \\, \xHH), and exits 0.
// Exits 2 when the file holds no readable QR symbol (or is no PNG), 1 on a usage or read error.
#include "QrDecode.h"

#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

namespace {

std::string escaped(const std::string& bytes)
{
    std::string out;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\r':
            out += "\\r";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            if (byte < 32 || byte > 126) {
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02X", byte);
                out += hex;
            } else {
                out += c;
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: e2e_decode_png FILE\n";
        return 1;
    }
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) {
        std::cerr << "cannot read " << argv[1] << '\n';
        return 1;
    }
    const std::string png{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto gray = glyphon::test::readPngGray(png);
    if (!gray) {
        std::cout << "not a PNG picture\n";
        return 2;
    }
    const auto decoded = glyphon::test::decodeQr(gray->pixels.data(), gray->width, gray->height, 1);
    if (!decoded.found) {
        std::cout << gray->width << 'x' << gray->height << " (no QR symbol)\n";
        return 2;
    }
    std::cout << decoded.imageWidth << 'x' << decoded.imageHeight << ' ' << escaped(decoded.bytes) << '\n';
    return 0;
}
