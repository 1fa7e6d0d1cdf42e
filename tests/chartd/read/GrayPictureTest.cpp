#include "chartd/read/GrayPicture.h"
#include "chartd/read/QrReading.h"
#include "chartd/read/UploadRefused.h"

#include "ImageMagick.h"
#include "TestPictures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using chartd::decodePicture;
using chartd::GrayPicture;
using chartd::UploadRefused;
using chartd::test::chartPicture;
using chartd::test::imageMagickConvert;

// The index of the first byte of a JPEG's start-of-frame segment (FF C0 .. FF C2).
std::size_t startOfFrame(const std::string& jpeg)
{
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        if (std::uint8_t(jpeg[i]) == 0xFF && (std::uint8_t(jpeg[i + 1]) & 0xFC) == 0xC0 && std::uint8_t(jpeg[i + 1]) != 0xC4)
            return i;
    }
    return std::string::npos;
}

TEST(GrayPicture, EachFormatDecodesToItsSizeInGray)
{
    const std::string png = chartPicture("chs=120x80&chl=hello");
    struct Case {
        const char* name;
        std::string file;
        int width;
        int height;
    };
    const std::vector<Case> cases = {
        {"png", png, 120, 80},
        {"gif", chartPicture("chs=120x80&chl=hello&chof=gif"), 120, 80},
        {"jpeg", imageMagickConvert(png, "-quality 90", "jpg"), 120, 80},
        {"progressive jpeg", imageMagickConvert(png, "-interlace Plane", "jpg"), 120, 80},
        {"colour png with alpha", imageMagickConvert(png, "-alpha set -channel A -evaluate set 100%", "png32"), 120,
         80},
        {"interlaced gif", imageMagickConvert(png, "-interlace GIF", "gif"), 120, 80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GrayPicture picture = decodePicture(c.file);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        ASSERT_EQ(picture.pixels.size(), std::size_t(c.width) * c.height);
        // The quiet zone's corner is white, and the top-left finder pattern's corner is dark.
        EXPECT_GT(picture.pixels.front(), 200);
        bool dark = false;
        for (const std::uint8_t p : picture.pixels)
            dark = dark || p < 50;
        EXPECT_TRUE(dark);
        EXPECT_EQ(chartd::readQrTexts(picture), std::vector<std::string>{"hello"});
    }
}

TEST(GrayPicture, TransparentPixelsCountAsWhite)
{
    const GrayPicture picture =
        decodePicture(chartPicture("chs=100x100&chl=hi&chof=gif&chf=bg,s,FFFFFF00"));
    ASSERT_EQ(picture.pixels.size(), 100u * 100u);
    EXPECT_EQ(picture.pixels.front(), 255);
}

TEST(GrayPicture, AnAnimatedGifIsReadAsItsFirstFrame)
{
    const std::string first = chartPicture("chs=100x100&chl=first&chof=gif");
    const std::string second = chartPicture("chs=100x100&chl=second&chof=gif");
    const std::string animation = chartd::test::imageMagickAnimation({first, second, second});
    ASSERT_EQ(animation.substr(0, 6), "GIF89a");
    EXPECT_EQ(chartd::readQrCodes(animation), std::vector<std::string>{"first"});
}

TEST(GrayPicture, HostileAndBrokenFilesAreRefusedWithAReason)
{
    const std::string png = chartPicture("chs=200x200&chl=hello");
    const std::string gif = chartPicture("chs=200x200&chl=hello&chof=gif");
    const std::string jpeg = imageMagickConvert(png, {}, "jpg");
    std::string hugeJpeg = jpeg;
    const std::size_t sof = startOfFrame(hugeJpeg);
    ASSERT_NE(sof, std::string::npos);
    hugeJpeg.replace(sof + 5, 4, std::string("\xC3\x50\xC3\x50", 4));  // 50000 x 50000
    std::string corruptPng = png;
    corruptPng[png.size() - 20] = char(corruptPng[png.size() - 20] ^ 0x55);  // inside IDAT
    struct Case {
        const char* name;
        std::string file;
        std::string reason;  // a part of the message
    };
    const std::vector<Case> cases = {
        {"empty file", "", "empty"},
        {"not a picture", "hello, world", "not a PNG, GIF or JPEG"},
        {"bmp", imageMagickConvert(png, {}, "bmp"), "not a PNG, GIF or JPEG"},
        {"png claiming 50000x50000", chartd::test::pngHeaderOnly(50000, 50000), "50000x50000 pixels"},
        {"png claiming 4097x4096", chartd::test::pngHeaderOnly(4097, 4096), "4097x4096 pixels"},
        {"jpeg claiming 50000x50000", hugeJpeg, "50000x50000 pixels"},
        {"gif screen of 65535x65535", chartd::test::gifHeaderOnly(65535, 65535, 1, 1), "65535x65535 pixels"},
        {"gif frame of 65535x65535 on a small screen", chartd::test::gifHeaderOnly(10, 10, 65535, 65535),
         "65535x65535 pixels"},
        {"truncated png", png.substr(0, png.size() / 2), "PNG picture is truncated or corrupt"},
        {"png cut inside its header", png.substr(0, 20), "PNG picture is corrupt"},
        {"png with a damaged byte", corruptPng, "PNG picture is truncated or corrupt"},
        {"truncated gif", gif.substr(0, gif.size() / 2), "GIF picture is truncated or corrupt"},
        {"gif without image", gif.substr(0, 13 + 6) + ";", "GIF picture"},
        {"truncated jpeg", jpeg.substr(0, jpeg.size() / 2), "JPEG picture is truncated or corrupt"},
        {"jpeg cut inside its header", jpeg.substr(0, 30), "JPEG picture is truncated or corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            decodePicture(c.file);
            ADD_FAILURE() << "accepted";
        } catch (const UploadRefused& refused) {
            EXPECT_NE(std::string(refused.what()).find(c.reason), std::string::npos) << refused.what();
        }
    }
}

TEST(GrayPicture, TheBoundIsTheCallersAndAPictureAtItIsRead)
{
    const std::string png = chartPicture("chs=100x100&chl=hello");
    EXPECT_EQ(decodePicture(png, 100 * 100).pixels.size(), 100u * 100u);
    EXPECT_THROW(decodePicture(png, 100 * 100 - 1), UploadRefused);
}

}  // namespace
