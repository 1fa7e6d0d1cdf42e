// The messages between chartd and a read worker: what is written reads back the same, texts are
// cut on character boundaries, and nothing malformed or beyond the bounds is taken.
#include "chartd/sandbox/ReadMessages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using chartd::ReadReply;
using chartd::ReadReplyKind;

std::string u32(std::uint32_t value)
{
    std::string out;
    for (int i = 0; i < 4; ++i)
        out += char(value >> (8 * i) & 0xFFu);
    return out;
}

std::string replyHeader(char kind, std::uint32_t count, std::uint32_t bodyBytes)
{
    return "CRR1" + std::string(1, kind) + u32(count) + u32(bodyBytes);
}

TEST(ReadMessages, RepliesReadBackAsWritten)
{
    struct Case {
        const char* name;
        ReadReply reply;
    };
    const std::vector<Case> cases = {
        {"no code", {ReadReplyKind::Texts, {}}},
        {"one code", {ReadReplyKind::Texts, {"hello"}}},
        {"several, one empty, bytes of every value",
         {ReadReplyKind::Texts, {"first", "", std::string("\0\xff\x01 z\xc3\xa9", 7)}}},
        {"refused with its reason", {ReadReplyKind::Refused, {"the PNG picture is corrupt: IHDR: CRC error"}}},
        {"the longest text", {ReadReplyKind::Texts, {std::string(chartd::kMaxReplyText, 'x')}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string message = chartd::encodeReadReply(c.reply);
        const std::optional<std::size_t> body = chartd::readReplyBodyBytes(message.substr(0, chartd::kReadReplyHeaderBytes));
        ASSERT_TRUE(body);
        EXPECT_EQ(*body + chartd::kReadReplyHeaderBytes, message.size());
        const std::optional<ReadReply> back = chartd::decodeReadReply(message);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->kind, c.reply.kind);
        EXPECT_EQ(back->texts, c.reply.texts);
    }
}

TEST(ReadMessages, ALongTextIsCutOnACharacterBoundary)
{
    // 'e' then two-byte characters: the bound falls inside one of them.
    std::string text = "e";
    while (text.size() < chartd::kMaxReplyText + 8)
        text += "\xc3\xa9";
    const std::optional<ReadReply> back = chartd::decodeReadReply(chartd::encodeReadReply({ReadReplyKind::Texts, {text}}));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->texts.size(), 1u);
    EXPECT_EQ(back->texts[0].size(), chartd::kMaxReplyText - 1);
    EXPECT_EQ(back->texts[0], text.substr(0, chartd::kMaxReplyText - 1));
}

TEST(ReadMessages, MalformedRepliesAreNotTaken)
{
    const std::string hello = u32(5) + "hello";
    struct Case {
        const char* name;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"empty", ""},
        {"header cut short", replyHeader('\0', 1, 9).substr(0, 12)},
        {"another tag", "CRJ1" + std::string(1, '\0') + u32(1) + u32(9) + hello},
        {"unknown kind", replyHeader('\2', 1, 9) + hello},
        {"body shorter than announced", replyHeader('\0', 1, 10) + hello},
        {"body longer than announced", replyHeader('\0', 1, 9) + hello + "x"},
        {"more texts than the body holds", replyHeader('\0', 2, 9) + hello},
        {"a text running past the body", replyHeader('\0', 1, 9) + u32(6) + "hello"},
        {"a text beyond the bound", replyHeader('\0', 1, 4) + u32(chartd::kMaxReplyText + 1)},
        {"a body beyond the bound", replyHeader('\0', 0, chartd::kMaxReplyBytes + 1)},
        {"too many texts", replyHeader('\0', chartd::kMaxReplyTexts + 1, 4 * (chartd::kMaxReplyTexts + 1))},
        {"a refusal without its reason", replyHeader('\1', 0, 0)},
        {"a refusal with two reasons", replyHeader('\1', 2, 18) + hello + hello},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(chartd::decodeReadReply(c.message));
    }
    EXPECT_FALSE(chartd::readReplyBodyBytes(replyHeader('\0', 0, chartd::kMaxReplyBytes + 1)));
}

TEST(ReadMessages, JobHeadersCarryTheBudgetAndTheFileLength)
{
    const std::string header = chartd::encodeReadJobHeader(std::chrono::milliseconds(7500), 4096);
    ASSERT_EQ(header.size(), chartd::kReadJobHeaderBytes);
    const std::optional<chartd::ReadJobHeader> job = chartd::decodeReadJobHeader(header, 4096);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->budget, std::chrono::milliseconds(7500));
    EXPECT_EQ(job->fileBytes, 4096u);
    EXPECT_FALSE(chartd::decodeReadJobHeader(header, 4095)) << "a file beyond what the worker takes";
    EXPECT_FALSE(chartd::decodeReadJobHeader("CRR1" + header.substr(4), 4096)) << "another tag";
    EXPECT_FALSE(chartd::decodeReadJobHeader(header.substr(0, 11), 4096)) << "cut short";
}

}  // namespace
