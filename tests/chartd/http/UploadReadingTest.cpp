// What an upload is answered, for each way its read can end in the worker: the worker's reader is
// a stand-in here, so that every ending (late, stopped, died, refused, read) is met exactly.
#include "chartd/http/UploadReading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using chartd::ReadWorker;
using Clock = std::chrono::steady_clock;

constexpr const char* kBoundary = "b0undary";

std::string form(const std::string& outputFormat = {})
{
    std::string body = std::string("--") + kBoundary +
                       "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.png\"\r\n\r\nPICTURE\r\n";
    if (!outputFormat.empty()) {
        body += std::string("--") + kBoundary + "\r\nContent-Disposition: form-data; name=\"outputformat\"\r\n\r\n" +
                outputFormat + "\r\n";
    }
    return body + "--" + kBoundary + "--\r\n";
}

chartd::PictureReader endingWith(ReadWorker::Ended ended, chartd::ReadReply reply = {})
{
    return [ended, reply](std::string_view file, Clock::time_point) {
        EXPECT_EQ(file, "PICTURE");
        return ReadWorker::Outcome{ended, reply};
    };
}

TEST(UploadReading, EachEndingOfAReadHasItsAnswer)
{
    using chartd::ReadReplyKind;
    struct Case {
        const char* name;
        chartd::PictureReader reader;
        unsigned status;
        std::string body;  // exactly, or a telling part of a reason
        chartd::ReadOutcome outcome;
    };
    const std::vector<Case> cases = {
        {"read", endingWith(ReadWorker::Ended::Replied, {ReadReplyKind::Texts, {"hi"}}), 200,
         R"([{"type":"qrcode","symbol":[{"seq":0,"data":"hi","error":null}]}])", chartd::ReadOutcome::Found},
        {"no code", endingWith(ReadWorker::Ended::Replied, {ReadReplyKind::Texts, {}}), 200,
         R"("error":"could not find/read QR Code")", chartd::ReadOutcome::None},
        {"refused by the worker", endingWith(ReadWorker::Ended::Replied, {ReadReplyKind::Refused, {"the PNG picture is corrupt"}}),
         400, "the PNG picture is corrupt", chartd::ReadOutcome::Refused},
        {"killed at the deadline", endingWith(ReadWorker::Ended::Late), 503,
         "could not be read within 10 s", chartd::ReadOutcome::Busy},
        {"stopped", endingWith(ReadWorker::Ended::Interrupted), 503, "chartd is stopping", chartd::ReadOutcome::Busy},
        {"the worker died", endingWith(ReadWorker::Ended::Failed), 500, "its reader failed", chartd::ReadOutcome::Refused},
        {"no worker to be had", endingWith(ReadWorker::Ended::NoWorker), 503, "no reader could be started",
         chartd::ReadOutcome::Busy},
    };
    const chartd::ReadSettings settings;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const chartd::ReadResult result = chartd::readUpload(form(), kBoundary, {}, settings, Clock::now(), c.reader);
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.body.find(c.body), std::string::npos) << result.body;
        EXPECT_EQ(result.outcome, c.outcome);
    }
}

TEST(UploadReading, AnUploadPastItsDeadlineIsNotHandedToAWorker)
{
    const chartd::ReadSettings settings;
    bool asked = false;
    const chartd::ReadResult result = chartd::readUpload(
        form(), kBoundary, {}, settings, Clock::now() - settings.deadline - 1ms,
        [&asked](std::string_view, Clock::time_point) {
            asked = true;
            return ReadWorker::Outcome{};
        });
    EXPECT_FALSE(asked);
    EXPECT_EQ(result.status, 503u);
    EXPECT_NE(result.body.find("no reader was free within 10 s"), std::string::npos) << result.body;
}

TEST(UploadReading, TheQuerysOutputFormatCountsOverTheForms)
{
    struct Case {
        const char* name;
        std::string formFormat;
        std::string query;
        const char* contentType;
    };
    const std::vector<Case> cases = {
        {"form alone", "xml", "", "application/xml; charset=utf-8"},
        {"query alone", "", "outputformat=xml", "application/xml; charset=utf-8"},
        {"query over form", "xml", "outputformat=json", "application/json; charset=utf-8"},
        {"query over form, the other way", "json", "outputformat=XML", "application/xml; charset=utf-8"},
        {"neither", "", "", "application/json; charset=utf-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const chartd::ReadResult result =
            chartd::readUpload(form(c.formFormat), kBoundary, c.query, chartd::ReadSettings{}, Clock::now(),
                               endingWith(ReadWorker::Ended::Replied, {chartd::ReadReplyKind::Texts, {"hi"}}));
        ASSERT_EQ(result.status, 200u) << result.body;
        ASSERT_NE(result.contentType, nullptr);
        EXPECT_STREQ(result.contentType, c.contentType);
    }
}

}  // namespace
