// Memory running out at every allocation of the JPEG paths in turn, writing and reading: each run
// either succeeds with the right picture or ends in std::bad_alloc (which chartd answers as a
// clean refusal); never a crash, a double free or another error. Runs in a build without
// sanitizers, whose malloc can be told to fail (FailingMalloc.h).
#include "FailingMalloc.h"
#include "ImageMagick.h"

#include "chartd/picture/JpegWriter.h"
#include "chartd/read/GrayPicture.h"
#include "chartd/read/UploadRefused.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// Runs `path` with the n-th allocation failing, for n = 1, 2, ... until a run makes fewer than n
// allocations; `check` judges each run that succeeded. Returns how many runs met a failure.
unsigned failEachAllocation(const std::function<void()>& path)
{
    unsigned failures = 0;
    for (unsigned long n = 1; n < 100000; ++n) {
        SCOPED_TRACE("allocation " + std::to_string(n));
        chartd::test::failNthMalloc(n);
        try {
            path();
        } catch (const std::bad_alloc&) {
        } catch (const std::exception& error) {
            ADD_FAILURE() << "not a clean failure: " << error.what();
        }
        const bool failed = chartd::test::mallocFailed();
        chartd::test::failNthMalloc(0);
        if (!failed)
            return failures;
        ++failures;
    }
    ADD_FAILURE() << "the path never ran to its end";
    return failures;
}

chartd::BilevelPicture checkerboard(int side, std::vector<std::vector<std::uint8_t>>& rows)
{
    chartd::BilevelPicture picture;
    picture.width = side;
    picture.height = side;
    rows.assign(std::size_t(side), std::vector<std::uint8_t>(std::size_t(side + 7) / 8));
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            if (((x / 4) + (y / 4)) % 2 == 0)
                rows[std::size_t(y)][std::size_t(x / 8)] |= std::uint8_t(0x80 >> (x % 8));
        }
        picture.rows.push_back(rows[std::size_t(y)].data());
    }
    return picture;
}

TEST(JpegAllocation, WritingFailsCleanlyAtEveryAllocation)
{
    if (!chartd::test::mallocFailuresWork())
        GTEST_SKIP() << "malloc cannot be made to fail in a sanitizer build";
    std::vector<std::vector<std::uint8_t>> rows;
    // Large enough that the file outgrows its first buffer several times over.
    const chartd::BilevelPicture picture = checkerboard(512, rows);
    struct Case {
        const char* name;
        chartd::ChartColours colours;
    };
    const Case cases[] = {
        {"gray", {{0, 0, 0, 255}, {255, 255, 255, 255}}},
        {"colour", {{20, 40, 140, 255}, {250, 240, 200, 255}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string expected = chartd::writeTwoColourJpeg(picture, c.colours);
        const unsigned failures = failEachAllocation([&] {
            const std::string written = chartd::writeTwoColourJpeg(picture, c.colours);
            EXPECT_EQ(written, expected) << "a run that succeeded wrote other bytes";
        });
        EXPECT_GT(failures, 3u) << "too few allocations met: the failing malloc is not in the path";
    }
}

TEST(JpegAllocation, ReadingFailsCleanlyAtEveryAllocation)
{
    if (!chartd::test::mallocFailuresWork())
        GTEST_SKIP() << "malloc cannot be made to fail in a sanitizer build";
    std::vector<std::vector<std::uint8_t>> rows;
    const std::string baseline =
        chartd::writeTwoColourJpeg(checkerboard(64, rows), {{0, 0, 0, 255}, {255, 255, 255, 255}});
    struct Case {
        const char* name;
        std::string file;
        bool intact;
    };
    const std::vector<Case> cases = {
        {"baseline gray", baseline, true},
        {"progressive colour", chartd::test::imageMagickDraw("-size 48x40 gradient:red-blue -interlace JPEG", "jpg"), true},
        {"truncated", baseline.substr(0, baseline.size() / 2), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        chartd::DecodeLimits limits;
        limits.maxBytes = std::size_t(8) << 20;
        const unsigned failures = failEachAllocation([&] {
            try {
                const chartd::GrayPicture picture = chartd::decodePicture(c.file, limits);
                EXPECT_TRUE(c.intact) << "a truncated file was read";
                EXPECT_GT(picture.width, 0);
                EXPECT_EQ(picture.pixels.size(), std::size_t(picture.width) * std::size_t(picture.height));
            } catch (const chartd::UploadRefused& refused) {
                EXPECT_FALSE(c.intact) << "an intact file refused: " << refused.what();
            }
        });
        EXPECT_GT(failures, 3u) << "too few allocations met: the failing malloc is not in the path";
    }
}

}  // namespace
