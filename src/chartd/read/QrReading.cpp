#include "chartd/read/QrReading.h"

#include "Utf8.h"

#include <ZXing/DecodeHints.h>
#include <ZXing/ReadBarcode.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <utility>

namespace chartd {
namespace {

using Clock = std::chrono::steady_clock;

// The smallest QR symbol (version 1, 21 modules) at one pixel a module.
constexpr int kMinTileSide = 21;
// The finest scale searched even when the scale before it found nothing new.
constexpr int kLastUnconditionalScale = 4;

// A code found, placed in the whole picture.
struct FoundCode {
    ZXing::QuadrilateralI corners;
    int left = 0;  // its bounding box; right and bottom inclusive
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::string text;

    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The text ZXing read, as readQrTexts describes it.
std::string textOf(const ZXing::Result& result)
{
    const ZXing::ByteArray& bytes = result.bytes();
    std::string raw(bytes.begin(), bytes.end());
    return !result.hasECI() && textutil::isValidUtf8(raw) ? std::move(raw) : result.text();
}

// Where tiles of `tile` pixels start along `length` pixels (tile <= length): evenly spaced from 0
// to length - tile, each at most half a tile after the one before.
std::vector<int> tileStarts(int length, int tile)
{
    if (tile >= length)
        return {0};
    const int maxStep = std::max(1, tile / 2);
    const int steps = (length - tile + maxStep - 1) / maxStep;
    std::vector<int> starts;
    starts.reserve(std::size_t(steps) + 1);
    for (int i = 0; i <= steps; ++i)
        starts.push_back(int(std::int64_t(i) * (length - tile) / steps));
    return starts;
}

// Steps 1 and 2 of readQrTexts' search over one picture.
class CodeSearch {
public:
    CodeSearch(const GrayPicture& picture, Clock::time_point stopBy)
        : m_picture(picture.pixels.data(), picture.width, picture.height, ZXing::ImageFormat::Lum), m_stopBy(stopBy)
    {
        m_hints.setFormats(ZXing::BarcodeFormat::QRCode);
        m_hints.setTryHarder(true);
        m_hints.setTryRotate(true);
        m_hints.setTryDownscale(true);
        // Byte segments without ECI: ISO-8859-1 rather than a guess that differs from symbol to symbol.
        m_hints.setCharacterSet("ISO-8859-1");
    }

    // Searches the whole picture (even when the time is up if firstPassAlways), then its tiles;
    // the codes found, in the order they were found.
    std::vector<FoundCode> run(bool firstPassAlways)
    {
        if (!firstPassAlways && !timeLeft())
            return {};
        searchPart(0, 0, m_picture.width(), m_picture.height());
        bool lastScaleFoundNew = true;
        for (int scale = 2; timeLeft(); ++scale) {
            const int side = std::max(m_picture.width(), m_picture.height()) / scale;
            const int tileWidth = std::min(side, m_picture.width());
            const int tileHeight = std::min(side, m_picture.height());
            const int shorter = std::min(tileWidth, tileHeight);
            if (shorter < kMinTileSide || shorter < smallestCodeSide())
                break;
            if (scale > kLastUnconditionalScale && !lastScaleFoundNew)
                break;
            const std::size_t before = m_found.size();
            searchScale(tileWidth, tileHeight);
            lastScaleFoundNew = m_found.size() > before;
        }
        return std::move(m_found);
    }

private:
    bool timeLeft() const { return Clock::now() < m_stopBy; }

    // The longer side of the smallest code found, 0 when there is none.
    int smallestCodeSide() const
    {
        int smallest = 0;
        for (const FoundCode& code : m_found) {
            const int side = std::max(code.width(), code.height()) + 1;
            smallest = smallest == 0 ? side : std::min(smallest, side);
        }
        return smallest;
    }

    void searchScale(int tileWidth, int tileHeight)
    {
        const std::vector<int> lefts = tileStarts(m_picture.width(), tileWidth);
        const std::vector<int> tops = tileStarts(m_picture.height(), tileHeight);
        for (const int top : tops) {
            for (const int left : lefts) {
                if (!timeLeft())
                    return;
                searchPart(left, top, tileWidth, tileHeight);
            }
        }
    }

    void searchPart(int left, int top, int width, int height)
    {
        const ZXing::Results results = ZXing::ReadBarcodes(m_picture.cropped(left, top, width, height), m_hints);
        for (const ZXing::Result& result : results) {
            if (!result.isValid() || result.format() != ZXing::BarcodeFormat::QRCode)
                continue;
            FoundCode code;
            code.corners = result.position();
            for (ZXing::PointI& corner : code.corners) {
                corner.x += left;
                corner.y += top;
            }
            const ZXing::PointI centre = ZXing::Center(code.corners);
            const bool again = std::any_of(m_found.begin(), m_found.end(), [&centre](const FoundCode& known) {
                return ZXing::IsInside(centre, known.corners);
            });
            if (again)
                continue;
            code.left = code.right = code.corners[0].x;
            code.top = code.bottom = code.corners[0].y;
            for (const ZXing::PointI& corner : code.corners) {
                code.left = std::min(code.left, corner.x);
                code.right = std::max(code.right, corner.x);
                code.top = std::min(code.top, corner.y);
                code.bottom = std::max(code.bottom, corner.y);
            }
            code.text = textOf(result);
            m_found.push_back(std::move(code));
        }
    }

    ZXing::ImageView m_picture;
    Clock::time_point m_stopBy;
    ZXing::DecodeHints m_hints;
    std::vector<FoundCode> m_found;
};

// The texts in reading order, as readQrTexts describes it.
std::vector<std::string> inReadingOrder(std::vector<FoundCode> codes)
{
    std::stable_sort(codes.begin(), codes.end(), [](const FoundCode& a, const FoundCode& b) {
        return std::tie(a.top, a.left) < std::tie(b.top, b.left);
    });
    std::vector<std::string> texts;
    texts.reserve(codes.size());
    auto rowBegin = codes.begin();
    while (rowBegin != codes.end()) {
        const FoundCode& first = *rowBegin;
        const auto rowEnd = std::find_if(rowBegin, codes.end(), [&first](const FoundCode& code) {
            return 2 * (code.top - first.top) > std::min(first.height(), code.height());
        });
        std::stable_sort(rowBegin, rowEnd, [](const FoundCode& a, const FoundCode& b) { return a.left < b.left; });
        for (auto code = rowBegin; code != rowEnd; ++code)
            texts.push_back(std::move(code->text));
        rowBegin = rowEnd;
    }
    return texts;
}

}  // namespace

std::vector<std::string> readQrTexts(GrayPicture picture, std::chrono::steady_clock::time_point stopBy)
{
    if (picture.width <= 0 || picture.height <= 0)
        return {};
    if (picture.pixels.size() / std::size_t(picture.width) < std::size_t(picture.height))
        throw std::invalid_argument("readQrTexts: the picture holds fewer pixels than its size");
    std::vector<FoundCode> found = CodeSearch(picture, stopBy).run(true);
    if (found.empty()) {
        for (std::uint8_t& pixel : picture.pixels)
            pixel = std::uint8_t(255 - pixel);
        found = CodeSearch(picture, stopBy).run(false);
    }
    return inReadingOrder(std::move(found));
}

std::vector<std::string> readQrCodes(std::string_view file, std::size_t maxPixels)
{
    return readQrTexts(decodePicture(file, maxPixels));
}

}  // namespace chartd
