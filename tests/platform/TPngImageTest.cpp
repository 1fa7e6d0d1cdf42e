/*
 * Tests the PNG decoder and encoder of TPngImage, and its saving to files. A small PNG writer
 * built on zlib produces files in every colour type, bit depth and interlacing, with its own chunk
 * CRCs. expectedRgba computes independently the 8-bit RGBA pixels the decoder must return for
 * them. Byte offsets into those files let the tests damage or cut chunks at exact places. The save
 * tests use a fresh temporary directory per test to check names, modes, replacement and error
 * messages.
 */
#include "TPngImage.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include "Exception.h"
#include "TMemoryStream.h"

namespace fs = std::filesystem;

namespace {

// ---- A small PNG writer of our own, so the decoder meets every colour type, bit depth and
// interlacing, and faults can be placed exactly.

enum ColorType : std::uint8_t { Gray = 0, Rgb = 2, Palette = 3, GrayAlpha = 4, Rgba = 6 };

// Number of samples per pixel for each PNG colour type. A palette pixel is a single index.
int channels(ColorType type)
{
    switch (type) {
    case Gray: case Palette: return 1;
    case GrayAlpha: return 2;
    case Rgb: return 3;
    case Rgba: return 4;
    }
    return 0;
}

// A picture as raw PNG samples before packing. Each sample is kept in 16 bits so every depth from
// 1 to 16 fits.
struct RawPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ColorType type = Gray;
    int depth = 8;
    std::vector<std::uint16_t> samples;               // channels(type) per pixel, row by row
    std::vector<std::array<std::uint8_t, 3>> palette;  // Palette only
    std::vector<std::uint8_t> paletteAlpha;            // tRNS for Palette
    std::vector<std::uint16_t> colorKey;               // tRNS for Gray (1 value) or Rgb (3)
    bool interlaced = false;
};

// Appends v as four bytes, most significant first, the byte order PNG uses for lengths, sizes and
// CRCs.
void putBE32(std::string& out, std::uint32_t v)
{
    out += static_cast<char>(v >> 24);
    out += static_cast<char>(v >> 16);
    out += static_cast<char>(v >> 8);
    out += static_cast<char>(v);
}

// Builds one PNG chunk. The length counts the data only, while the CRC covers the four type
// letters plus the data.
std::string chunk(const std::string& type, const std::string& data)
{
    std::string out;
    putBE32(out, static_cast<std::uint32_t>(data.size()));
    const std::string body = type + data;
    out += body;
    putBE32(out, static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()),
                                                  static_cast<uInt>(body.size()))));
    return out;
}

// Packs the pixels at columns xs of row y into one scanline, with filter byte 0 in front. Samples
// below 8 bits are packed so that the first sample sits in the highest bits.
std::string packRow(const RawPicture& p, const std::vector<std::uint32_t>& xs, std::uint32_t y)
{
    const int n = channels(p.type);
    std::string row(1, '\0');  // filter: none
    unsigned bits = 0;
    unsigned acc = 0;
    for (const std::uint32_t x : xs) {
        for (int c = 0; c < n; ++c) {
            // Samples are stored row by row for the full width, so interlaced passes can pick any
            // columns out of the same array.
            const std::uint16_t s = p.samples[(static_cast<std::size_t>(y) * p.width + x) * n + c];
            if (p.depth == 16) {
                row += static_cast<char>(s >> 8);
                row += static_cast<char>(s & 0xFF);
            } else if (p.depth == 8) {
                row += static_cast<char>(s);
            } else {
                // At depth 2, for example, four samples fill one byte before it is appended. A new
                // sample always goes into the low bits after the earlier ones are shifted up.
                acc = (acc << p.depth) | s;
                bits += static_cast<unsigned>(p.depth);
                if (bits == 8) {
                    row += static_cast<char>(acc);
                    acc = 0;
                    bits = 0;
                }
            }
        }
    }
    // A partly filled last byte is shifted up so the unused low bits are zero. A 13-pixel row at
    // depth 1 has 5 bits left over, so they shift by 3.
    if (bits != 0)
        row += static_cast<char>(acc << (8 - bits));
    return row;
}

// Concatenates the scanlines of every pass and compresses them with zlib at level 9, giving the
// contents of a single IDAT chunk.
std::string imageData(const RawPicture& p)
{
    struct Pass {
        std::uint32_t x0, y0, dx, dy;
    };
    // These are the seven Adam7 passes, each as start column, start row, column step and row step.
    // A non-interlaced picture is one pass over every pixel.
    const std::vector<Pass> passes = p.interlaced
        ? std::vector<Pass>{{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}
        : std::vector<Pass>{{0, 0, 1, 1}};
    std::string raw;
    for (const Pass& pass : passes) {
        std::vector<std::uint32_t> xs;
        for (std::uint32_t x = pass.x0; x < p.width; x += pass.dx)
            xs.push_back(x);
        // A pass that hits no column contributes no rows at all, as PNG requires for passes that
        // are empty in a narrow picture.
        if (xs.empty())
            continue;
        for (std::uint32_t y = pass.y0; y < p.height; y += pass.dy)
            raw += packRow(p, xs, y);
    }
    // The buffer is sized to zlib's worst case for the input, then cut to the length compress2
    // reports.
    uLongf size = compressBound(static_cast<uLong>(raw.size()));
    std::string out(size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              static_cast<uLong>(raw.size()), 9);
    out.resize(size);
    return out;
}

// The IHDR data is 13 bytes: width, height, bit depth, colour type, compression method, filter
// method and interlace flag.
std::string header(std::uint32_t width, std::uint32_t height, int depth, ColorType type, bool interlaced)
{
    std::string ihdr;
    putBE32(ihdr, width);
    putBE32(ihdr, height);
    ihdr += static_cast<char>(depth);
    ihdr += static_cast<char>(type);
    ihdr += '\0';  // deflate
    ihdr += '\0';  // adaptive filtering
    ihdr += static_cast<char>(interlaced ? 1 : 0);
    return chunk("IHDR", ihdr);
}

// The fixed 8-byte signature that every PNG file starts with.
const std::string kSignature = "\x89PNG\r\n\x1a\n";

// Chunks are written in the order IHDR, then PLTE and tRNS when used, then one IDAT and IEND. For
// palette pictures tRNS must follow PLTE.
std::string encodePng(const RawPicture& p)
{
    std::string png = kSignature + header(p.width, p.height, p.depth, p.type, p.interlaced);
    if (p.type == Palette) {
        std::string plte;
        for (const auto& e : p.palette)
            plte.append(reinterpret_cast<const char*>(e.data()), 3);
        png += chunk("PLTE", plte);
        if (!p.paletteAlpha.empty())
            png += chunk("tRNS", std::string(p.paletteAlpha.begin(), p.paletteAlpha.end()));
    } else if (!p.colorKey.empty()) {
        std::string trns;
        // A colour key is written as 16-bit values, one for gray and three for RGB.
        for (const std::uint16_t v : p.colorKey) {
            trns += static_cast<char>(v >> 8);
            trns += static_cast<char>(v & 0xFF);
        }
        png += chunk("tRNS", trns);
    }
    png += chunk("IDAT", imageData(p));
    png += chunk("IEND", "");
    return png;
}

// What an 8-bit RGBA decoder must make of the picture.
std::vector<std::uint8_t> expectedRgba(const RawPicture& p)
{
    const int n = channels(p.type);
    // The largest sample value at this depth, for example 3 at depth 2 and 255 at depth 8.
    const unsigned maximum = (1u << p.depth) - 1;
    // Scales a sample to 8 bits. At depth 2, sample 2 gives 2*255/3 = 170. At depth 16 the result
    // is rounded, so 32768 gives (32768*255+32767)/65535 = 128.
    auto to8 = [&](std::uint16_t v) {
        return static_cast<std::uint8_t>(p.depth == 16 ? (v * 255u + 32767u) / 65535u : v * 255u / maximum);
    };
    std::vector<std::uint8_t> out;
    for (std::size_t i = 0; i < static_cast<std::size_t>(p.width) * p.height; ++i) {
        const std::uint16_t* s = &p.samples[i * n];
        std::array<std::uint8_t, 4> px{};
        switch (p.type) {
        case Gray: {
            // A pixel whose sample matches the colour key exactly becomes fully transparent, and
            // any other pixel is opaque.
            const bool keyed = !p.colorKey.empty() && s[0] == p.colorKey[0];
            px = {to8(s[0]), to8(s[0]), to8(s[0]), static_cast<std::uint8_t>(keyed ? 0 : 255)};
            break;
        }
        case GrayAlpha:
            px = {to8(s[0]), to8(s[0]), to8(s[0]), to8(s[1])};
            break;
        case Rgb: {
            const bool keyed = !p.colorKey.empty() && s[0] == p.colorKey[0] && s[1] == p.colorKey[1]
                && s[2] == p.colorKey[2];
            px = {to8(s[0]), to8(s[1]), to8(s[2]), static_cast<std::uint8_t>(keyed ? 0 : 255)};
            break;
        }
        case Rgba:
            px = {to8(s[0]), to8(s[1]), to8(s[2]), to8(s[3])};
            break;
        case Palette: {
            const auto& e = p.palette[s[0]];
            // The alpha for an index comes from the palette alpha bytes when the index falls
            // inside them, and is 255 otherwise.
            px = {e[0], e[1], e[2], s[0] < p.paletteAlpha.size() ? p.paletteAlpha[s[0]] : std::uint8_t{255}};
            break;
        }
        }
        out.insert(out.end(), px.begin(), px.end());
    }
    return out;
}

// Fills every sample with seeded pseudo-random values in [0, range), so each case is repeatable.
RawPicture makePicture(ColorType type, int depth, std::uint32_t width, std::uint32_t height, unsigned seed)
{
    RawPicture p;
    p.type = type;
    p.depth = depth;
    p.width = width;
    p.height = height;
    std::mt19937 random(seed);
    // Palette pictures use at most 7 entries, so a depth-8 palette draws indexes 0 to 6 and its
    // palette has 7 entries.
    const std::uint32_t range = type == Palette ? std::min(1u << depth, 7u) : (1u << depth);
    p.samples.resize(static_cast<std::size_t>(width) * height * channels(type));
    for (auto& s : p.samples)
        s = static_cast<std::uint16_t>(random() % range);
    if (type == Palette) {
        // Gives each palette index a distinct colour, so a decoder that mixes up indexes changes
        // the output.
        for (std::uint32_t i = 0; i < range; ++i)
            p.palette.push_back({static_cast<std::uint8_t>(i * 40), static_cast<std::uint8_t>(255 - i * 30),
                                 static_cast<std::uint8_t>(i * 13 + 7)});
    }
    return p;
}

// Rewinds after writing, since LoadFromStream reads from the current position.
TMemoryStream streamOf(const std::string& bytes)
{
    TMemoryStream s;
    s.Write(bytes.data(), bytes.size());
    s.SetPosition(0);
    return s;
}

// Decodes bytes that must fail and returns the EPNGError message. It also checks that the image is
// left empty after the failure.
std::string decodeError(const std::string& bytes)
{
    TMemoryStream s = streamOf(bytes);
    TPngImage image;
    try {
        image.LoadFromStream(s);
    } catch (const EPNGError& e) {
        EXPECT_TRUE(image.Empty());
        return e.message();
    }
    ADD_FAILURE() << "decoded without an error";
    return {};
}

// ---- Decoding

TEST(TPngImageDecode, EveryColourTypeAndBitDepthGivesTheSameRgba)
{
    // Every case is a 13 by 11 picture with its own seed. Only type, depth, interlacing and
    // transparency vary.
    struct Case {
        const char* name;
        ColorType type;
        int depth;
        bool interlaced = false;
        bool transparency = false;
    };
    const Case cases[] = {
        {"gray 1", Gray, 1},
        {"gray 2", Gray, 2},
        {"gray 4", Gray, 4},
        {"gray 8", Gray, 8},
        {"gray 16", Gray, 16},
        {"gray 8 with colour key", Gray, 8, false, true},
        {"gray+alpha 8", GrayAlpha, 8},
        {"gray+alpha 16", GrayAlpha, 16},
        {"rgb 8", Rgb, 8},
        {"rgb 16", Rgb, 16},
        {"rgb 8 with colour key", Rgb, 8, false, true},
        {"rgba 8", Rgba, 8},
        {"rgba 16", Rgba, 16},
        {"palette 1", Palette, 1},
        {"palette 2", Palette, 2},
        {"palette 4", Palette, 4},
        {"palette 8", Palette, 8},
        {"palette 8 with alpha", Palette, 8, false, true},
        {"gray 1 interlaced", Gray, 1, true},
        {"rgba 8 interlaced", Rgba, 8, true},
        {"palette 4 interlaced", Palette, 4, true},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An odd width makes rows end in a partly used byte at the small depths.
        RawPicture p = makePicture(c.type, c.depth, 13, 11, seed++);
        p.interlaced = c.interlaced;
        // Palette cases get alpha for the first four entries only. Other types take the first
        // pixel's samples as the colour key, so at least that pixel must come out transparent.
        if (c.transparency) {
            if (c.type == Palette)
                p.paletteAlpha = {0, 128, 255, 64};
            else
                p.colorKey.assign(p.samples.begin(), p.samples.begin() + channels(c.type));
        }
        TMemoryStream s = streamOf(encodePng(p));
        TPngImage image;
        image.LoadFromStream(s);
        ASSERT_EQ(image.Width(), 13);
        ASSERT_EQ(image.Height(), 11);
        // Every case is compared against the same independent RGBA expansion, whatever its colour
        // type and depth.
        EXPECT_EQ(image.Pixels(), expectedRgba(p));
    }
}

TEST(TPngImageDecode, StartsAtTheStreamPosition)
{
    const RawPicture p = makePicture(Rgb, 8, 5, 4, 7);
    TMemoryStream s;
    s.Write("junk", 4);
    const std::string png = encodePng(p);
    s.Write(png.data(), png.size());
    // Four junk bytes sit before the PNG, and decoding must start at position 4, not at the start
    // of the stream.
    s.SetPosition(4);
    TPngImage image;
    image.LoadFromStream(s);
    EXPECT_EQ(image.Pixels(), expectedRgba(p));
}

TEST(TPngImageDecode, DataWithoutThePngSignatureGetsTheInvalidHeaderMessage)
{
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Each input lacks the full 8-byte signature or alters it. The last case changes only the
    // final signature byte and keeps a valid IHDR after it.
    const Case cases[] = {
        {"an HTML error page", "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
                               "<body><h1>Not Found</h1></body></html>\n"},
        {"a 4-byte body", "\x89PNG"},
        {"seven bytes of the signature", kSignature.substr(0, 7)},
        {"nothing", ""},
        {"a damaged signature", "\x89PNG\r\n\x1a\r" + header(1, 1, 8, Gray, false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.bytes), TPngImage::kInvalidHeaderMessage);
    }
}

TEST(TPngImageDecode, DamagedFilesGiveLibpngsMessageNotACrash)
{
    RawPicture p = makePicture(Rgba, 8, 64, 64, 3);
    const std::string good = encodePng(p);
    const std::size_t idat = good.find("IDAT");
    const std::size_t iend = good.find("IEND");
    // The offsets below assume the encoder wrote exactly one IDAT chunk, found by its type
    // letters.
    ASSERT_NE(idat, std::string::npos);

    std::string badIdatCrc = good;
    badIdatCrc[iend - 4 - 1] ^= 0x01;  // last byte of the IDAT CRC
    std::string badIhdrCrc = good;
    // Offset 8+8+13 skips the signature, the IHDR length and type, and its 13 data bytes, landing
    // on the first byte of the IHDR CRC.
    badIhdrCrc[8 + 8 + 13] ^= 0x55;
    std::string damagedStream = good;
    damagedStream[idat + 4 + 2] ^= 0x7F;  // inside the deflate data; the CRC then fails too
    // A well-formed file with no IDAT chunk between IHDR and IEND.
    std::string noImageData = kSignature + header(4, 4, 8, Gray, false) + chunk("IEND", "");

    struct Case {
        const char* name;
        std::string bytes;
    };
    // 8+25 is the signature plus the whole 25-byte IHDR chunk. The IDAT CRC occupies the four
    // bytes before the IEND length, so iend-6 keeps only the first two of its bytes.
    const Case cases[] = {
        {"cut inside IHDR", good.substr(0, 8 + 10)},
        {"cut right after IHDR", good.substr(0, 8 + 25)},
        {"cut inside IDAT", good.substr(0, idat + 200)},
        {"cut inside the IDAT CRC", good.substr(0, iend - 4 - 2)},
        {"bad IDAT CRC", badIdatCrc},
        {"bad IHDR CRC", badIhdrCrc},
        {"damaged image data", damagedStream},
        {"no image data", noImageData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = decodeError(c.bytes);
        EXPECT_FALSE(message.empty());
        // Every damaged file must give a non-empty message that differs from the header message,
        // so a signature problem stays distinguishable from later damage.
        EXPECT_NE(message, TPngImage::kInvalidHeaderMessage);
    }
}

TEST(TPngImageDecode, FailureEmptiesAPictureDecodedBefore)
{
    TPngImage image;
    TMemoryStream good = streamOf(encodePng(makePicture(Gray, 8, 3, 3, 9)));
    image.LoadFromStream(good);
    ASSERT_FALSE(image.Empty());
    TMemoryStream bad = streamOf("<html></html>");
    EXPECT_THROW(image.LoadFromStream(bad), EPNGError);
    // A failed load clears the pixels of the earlier successful load instead of leaving them in
    // place.
    EXPECT_TRUE(image.Empty());
    EXPECT_TRUE(image.Pixels().empty());
}

TEST(TPngImageDecode, PicturesTooLargeAreRefusedBeforeAllocating)
{
    // The image data is a few bytes; only the declared size is huge. Allocating for it would
    // fail with EOutOfMemory (or worse) instead of this decoder error.
    struct Case {
        const char* name;
        std::uint32_t width, height;
    };
    // The second case is just one row past a square of 8192 pixels.
    const Case cases[] = {
        {"100000 x 100000", 100000, 100000},
        {"one row over the bound", 8192, 8193},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the IHDR size differs between the cases. The IDAT is the same few bytes of fixed
        // zlib data for both.
        const std::string png = kSignature + header(c.width, c.height, 8, Gray, false)
            + chunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", "");
        const std::string message = decodeError(png);
        // The message text is printed on failure so an unexpected decoder message can be seen.
        EXPECT_NE(message.find("too large"), std::string::npos) << message;
    }
}

// ---- Encoding

std::vector<std::uint8_t> randomRgba(std::size_t pixels, unsigned seed, bool opaque, bool gray)
{
    // Seeded like makePicture, so each call with the same arguments gives the same pixels.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> rgba;
    for (std::size_t i = 0; i < pixels; ++i) {
        const auto r = static_cast<std::uint8_t>(random());
        // For gray pictures the same byte is used for red, green and blue, so the encoder can
        // store them as gray without loss.
        const auto g = gray ? r : static_cast<std::uint8_t>(random());
        const auto b = gray ? r : static_cast<std::uint8_t>(random());
        const auto a = opaque ? std::uint8_t{255} : static_cast<std::uint8_t>(random());
        rgba.insert(rgba.end(), {r, g, b, a});
    }
    return rgba;
}

// Assign takes ownership of the RGBA bytes, four per pixel, row by row.
TPngImage pictureOf(int width, int height, std::vector<std::uint8_t> rgba)
{
    TPngImage image;
    image.Assign(width, height, std::move(rgba));
    return image;
}

// The round trip must keep every byte, so any reduction the encoder makes for opaque or gray
// pictures must not lose information.
TEST(TPngImageEncode, EncodeThenDecodeGivesTheSamePixels)
{
    struct Case {
        const char* name;
        bool opaque;
        bool gray;
    };
    const Case cases[] = {
        {"colour with alpha", false, false},
        {"opaque colour", true, false},
        {"gray with alpha", false, true},
        {"opaque gray", true, true},
    };
    unsigned seed = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TPngImage original = pictureOf(37, 23, randomRgba(37 * 23, seed++, c.opaque, c.gray));
        TMemoryStream s;
        original.SaveToStream(s);
        s.SetPosition(0);
        TPngImage decoded;
        decoded.LoadFromStream(s);
        EXPECT_EQ(decoded.Width(), 37);
        EXPECT_EQ(decoded.Height(), 23);
        EXPECT_EQ(decoded.Pixels(), original.Pixels());
    }
}

TEST(TPngImageEncode, RefusesAnEmptyPictureAndMismatchedPixels)
{
    TMemoryStream s;
    // Saving an image with no pixels throws before writing, so the stream stays at size 0.
    EXPECT_THROW(TPngImage().SaveToStream(s), EPNGError);
    EXPECT_EQ(s.Size(), 0u);
    TPngImage image;
    // A 2 by 2 picture needs 16 RGBA bytes, and 15 is refused with std::invalid_argument.
    EXPECT_THROW(image.Assign(2, 2, std::vector<std::uint8_t>(15)), std::invalid_argument);
}

// ---- Saving to a file

class TPngImageSave : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in place, which is why pattern is passed as a writable buffer
    // and then used as the directory path.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "glyphon-png-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_picture = pictureOf(16, 9, randomRgba(16 * 9, 42, false, false));
    }
    // Owner permissions are added back first, because a folder left at mode 0555 would stop
    // remove_all from deleting its contents. Errors are collected in ec instead of thrown.
    void TearDown() override
    {
        std::error_code ec;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_dir, ec);
    }

    // Sorted so the comparison does not depend on directory order. Tests use it to check that no
    // temporary or extra file is left behind.
    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_dir))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    static std::string readFile(const fs::path& path)
    {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    static void writeFile(const fs::path& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    std::vector<std::uint8_t> decodeFile(const fs::path& path) const
    {
        TMemoryStream s = streamOf(readFile(path));
        TPngImage image;
        image.LoadFromStream(s);
        return image.Pixels();
    }

    // The expected EFCreateError text, with the path in double quotes followed by the system's
    // reason.
    static std::string createError(const fs::path& shown, const std::string& reason)
    {
        return "Cannot create file \"" + shown.string() + "\". " + reason;
    }

    // Only an E escapes as a message, so any other exception type propagates out of the test.
    template <typename E>
    std::string messageOf(const std::string& path) const
    {
        try {
            m_picture.SaveToFile(path);
        } catch (const E& e) {
            return e.message();
        }
        ADD_FAILURE() << "saved without an error";
        return {};
    }

    // Keeps only the permission and special bits of the mode, dropping the file type bits.
    static mode_t modeOf(const fs::path& path)
    {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    }

    fs::path m_dir;
    TPngImage m_picture;
};

TEST_F(TPngImageSave, NewFileUnderExactlyThatNameWithTheUsualPermissions)
{
    // With umask 027 a file created with mode 0666 ends up as 0666 & ~027 = 0640, which the check
    // below expects. The previous mask is restored right after the save.
    const mode_t previous = ::umask(027);
    const fs::path target = m_dir / "picture";  // no extension is added
    m_picture.SaveToFile(target.string());
    ::umask(previous);
    EXPECT_EQ(decodeFile(target), m_picture.Pixels());
    EXPECT_EQ(modeOf(target), 0640u);
    // The directory holds just the target, so no extension was added and no helper file remains.
    EXPECT_EQ(names(), std::vector<std::string>{"picture"});
}

TEST_F(TPngImageSave, ReplacesAnExistingFileKeepingItsPermissions)
{
    const fs::path target = m_dir / "qr.png";
    writeFile(target, std::string(100000, 'x'));
    ::chmod(target.c_str(), 0604);
    m_picture.SaveToFile(target.string());
    EXPECT_EQ(decodeFile(target), m_picture.Pixels());
    // The replaced file keeps mode 0604 instead of taking the umask default.
    EXPECT_EQ(modeOf(target), 0604u);
    EXPECT_EQ(names(), std::vector<std::string>{"qr.png"});
}

TEST_F(TPngImageSave, ReadOnlyFileIsRefusedByNameAndLeftAlone)
{
    // Refused for every user, root included, as the read-only attribute is.
    const fs::path target = m_dir / "locked.png";
    writeFile(target, "earlier contents");
    ::chmod(target.c_str(), 0444);

    // A relative path is reported as the absolute one.
    const fs::path previous = fs::current_path();
    // The working directory changes only around the call and is restored before the checks, so a
    // failing check does not leave it changed.
    fs::current_path(m_dir);
    const std::string message = messageOf<EFCreateError>("locked.png");
    fs::current_path(previous);

    // The message names the absolute path, although a relative name was passed.
    EXPECT_EQ(message, createError(target, "Permission denied"));
    EXPECT_EQ(readFile(target), "earlier contents");
    EXPECT_EQ(names(), std::vector<std::string>{"locked.png"});
}

TEST_F(TPngImageSave, FileThatCannotBeCreatedIsRefusedByName)
{
    fs::create_directory(m_dir / "folder");
    struct Case {
        const char* name;
        fs::path target;
        std::string reason;
    };
    // Each case fails at creation. The system reason for it is appended after the quoted path.
    const Case cases[] = {
        {"folder that does not exist", m_dir / "missing" / "qr.png", "No such file or directory"},
        {"a folder in the way", m_dir / "folder", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageOf<EFCreateError>(c.target.string()), createError(c.target, c.reason));
    }
    // Neither failed save may leave a file behind, in the directory or in the folder that was in
    // the way.
    EXPECT_EQ(names(), std::vector<std::string>{"folder"});
    EXPECT_TRUE(fs::is_empty(m_dir / "folder"));
}

TEST_F(TPngImageSave, UnwritableFolderIsRefusedByTargetName)
{
    // The check needs a process whose write into a 0555 folder is refused, which root's is not.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write into any folder, so a folder's permissions cannot refuse it";
    const fs::path folder = m_dir / "closed";
    fs::create_directory(folder);
    ::chmod(folder.c_str(), 0555);
    const fs::path target = folder / "qr.png";
    EXPECT_EQ(messageOf<EFCreateError>(target.string()), createError(target, "Permission denied"));
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(TPngImageSave, FailedWriteKeepsTheEarlierFileAndLeavesNoPartialOne)
{
    const fs::path target = m_dir / "qr.png";
    writeFile(target, "earlier contents");
    // Noise does not compress, so the file far outgrows the size limit set here.
    m_picture = pictureOf(256, 256, randomRgba(256 * 256, 5, false, false));

    // RLIMIT_FSIZE caps how large a file this process may write. Ignoring SIGXFSZ turns going over
    // the cap into a write error ("File too large") instead of ending the test process.
    rlimit previous{};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = previous;
    // The cap is 4096 bytes, while 256 by 256 random RGBA pixels are 262144 bytes before
    // compression.
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const std::string message = messageOf<EWriteError>(target.string());
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    // The earlier contents survive and no second file appears, so the failed write never touched
    // the target itself.
    EXPECT_EQ(message, "Cannot write file \"" + target.string() + "\". File too large");
    EXPECT_EQ(readFile(target), "earlier contents");
    EXPECT_EQ(names(), std::vector<std::string>{"qr.png"});
}

TEST_F(TPngImageSave, ThroughALinkReplacesTheFileItPointsTo)
{
    const fs::path real = m_dir / "real.png";
    const fs::path link = m_dir / "link.png";
    writeFile(real, "earlier contents");
    fs::create_symlink(real, link);
    m_picture.SaveToFile(link.string());
    // The link itself remains a link, and the new picture lands in the file it points to.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(decodeFile(real), m_picture.Pixels());
    EXPECT_EQ(names(), (std::vector<std::string>{"link.png", "real.png"}));
}

}  // namespace
