/*
 * Tests TMemoryStream as a growable byte buffer with a single position shared by Read and Write.
 * Writes overwrite in place or extend the buffer, and a gap past the end is filled with zero
 * bytes. Reads stop at the end, and Clear empties the buffer and rewinds.
 */
#include "TMemoryStream.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// Copies exactly Size() bytes from Bytes(), so embedded zero bytes survive the comparison.
std::string contents(const TMemoryStream& s)
{
    return {reinterpret_cast<const char*>(s.Bytes().data()), s.Size()};
}

TEST(TMemoryStream, WritesGrowAndReadsFollowThePosition)
{
    TMemoryStream s;
    s.Write("hello", 5);
    s.Write(" world", 6);
    EXPECT_EQ(contents(s), "hello world");
    EXPECT_EQ(s.Position(), 11u);

    s.SetPosition(6);
    char buffer[16] = {};
    // Eleven bytes minus position 6 leaves 5 to read, even though the buffer could take 16. A
    // second read at the end returns 0.
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 5u);
    EXPECT_EQ(std::string(buffer, 5), "world");
    EXPECT_EQ(s.Read(buffer, sizeof buffer), 0u);
}

TEST(TMemoryStream, WritingInsideOverwritesAndPastTheEndFillsWithZeros)
{
    TMemoryStream s;
    s.Write("abcdef", 6);
    s.SetPosition(2);
    s.Write("XY", 2);
    EXPECT_EQ(contents(s), "abXYef");

    // Writing at position 8 of a 6-byte stream zero-fills indexes 6 and 7, so the size becomes 9.
    s.SetPosition(8);
    s.Write("z", 1);
    EXPECT_EQ(contents(s), std::string("abXYef\0\0z", 9));

    char c;
    s.SetPosition(20);
    // A read from a position past the end returns 0 rather than failing.
    EXPECT_EQ(s.Read(&c, 1), 0u);
}

TEST(TMemoryStream, ClearEmptiesAndRewinds)
{
    TMemoryStream s;
    s.Write("abc", 3);
    s.Clear();
    EXPECT_EQ(s.Size(), 0u);
    EXPECT_EQ(s.Position(), 0u);
}

}  // namespace
