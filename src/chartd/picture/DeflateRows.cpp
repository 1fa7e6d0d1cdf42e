#include "chartd/picture/DeflateRows.h"

#include "chartd/picture/DeflateBlock.h"
#include "chartd/picture/DeflateFormat.h"
#include "chartd/picture/RowTokenizer.h"

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace chartd {
namespace {

using namespace deflate;

constexpr std::uint32_t kAdlerModulus = 65521;

// A line written earlier in the same stream, found again by its bytes alone: where it last
// started in the uncompressed stream, and its Adler-32 sums. Stamped with the call that wrote it,
// so that the table is never cleared; an entry of another call is an empty slot.
struct SeenLine {
    const std::uint8_t* row = nullptr;
    std::uint64_t stamp = 0;
    std::size_t offset = 0;
    std::uint32_t sum = 0;       // sum of the line's bytes, modulo 65521
    std::uint32_t weighted = 0;  // sum of each byte times its distance from the line's end, modulo 65521
};
constexpr std::size_t kSeenSlots = 1024;  // a power of two, at least twice the distinct rows of a chart
constexpr std::size_t kSeenProbes = 8;    // slots looked at for one line before it goes unrecorded

struct Workspace {
    std::vector<Token> tokens;
    std::vector<std::uint8_t> bytes;
    std::array<SeenLine, kSeenSlots> seen{};
    std::uint64_t stamp = 0;
};

void lineSums(const std::uint8_t* row, std::size_t rowBytes, std::uint32_t& sum, std::uint32_t& weighted)
{
    // The filter byte is 0 and adds nothing; byte i of the row counts rowBytes - i times in the
    // weighted sum, once for each running sum from it to the end.
    std::uint64_t s = 0;
    std::uint64_t w = 0;
    for (std::size_t i = 0; i < rowBytes; ++i) {
        s += row[i];
        w += s;
    }
    sum = std::uint32_t(s % kAdlerModulus);
    weighted = std::uint32_t(w % kAdlerModulus);
}

// The entry for a line with these bytes and sums: the one that holds the same bytes, else an
// empty slot to record it in, else null when every slot looked at holds another line. Only the
// bytes decide, never where they lie in memory, so the same rows always give the same stream.
SeenLine* findLine(Workspace& workspace, const std::uint8_t* row, std::size_t rowBytes, std::uint32_t sum,
                   std::uint32_t weighted, bool& found)
{
    std::uint32_t hash = (sum * 0x9E3779B1u) ^ (weighted * 0x85EBCA77u);
    hash ^= hash >> 15;
    for (std::size_t probe = 0; probe < kSeenProbes; ++probe) {
        SeenLine& entry = workspace.seen[(hash + probe) & (kSeenSlots - 1)];
        if (entry.stamp != workspace.stamp) {
            found = false;
            return &entry;
        }
        if (entry.sum == sum && entry.weighted == weighted &&
            (entry.row == row || std::memcmp(entry.row, row, rowBytes) == 0)) {
            found = true;
            return &entry;
        }
    }
    found = false;
    return nullptr;
}

}  // namespace

void deflateRows(const std::uint8_t* const* rows, int count, std::size_t rowBytes, std::string& out)
{
    if (count < 1 || rowBytes < 1 || rowBytes > kWindow - 1)
        throw std::invalid_argument("deflateRows: at least one row of 1 to 32767 bytes");
    thread_local Workspace workspace;
    ++workspace.stamp;
    Frequencies frequencies;
    RowTokenizer tokenizer(workspace.tokens, frequencies);

    const std::size_t line = rowBytes + 1;
    // Adler-32 a line at a time: the sum kept reduced by subtraction, the weighted sum reduced only
    // when it nears the top of its 64 bits (divisions cost more than the rest of a line).
    std::uint32_t adlerSum = 1;
    std::uint64_t adlerWeighted = 0;
    std::size_t offset = 0;  // of the current line in the uncompressed stream
    for (int y = 0; y < count;) {
        const std::uint8_t* row = rows[y];
        std::uint32_t sum = 0;
        std::uint32_t weighted = 0;
        lineSums(row, rowBytes, sum, weighted);
        bool found = false;
        SeenLine* seen = findLine(workspace, row, rowBytes, sum, weighted, found);
        if (found && offset - seen->offset <= kWindow && line >= kMinMatch) {
            tokenizer.reserveLine(rowBytes);
            tokenizer.copy(line, offset - seen->offset);
        } else {
            tokenizer.line(row, y > 0 ? rows[y - 1] : nullptr, rowBytes);
        }
        // The lines after it that repeat it: one copy from a line back.
        int repeats = 0;
        while (y + 1 + repeats < count &&
               (rows[y + 1 + repeats] == row || std::memcmp(rows[y + 1 + repeats], row, rowBytes) == 0))
            ++repeats;
        if (repeats > 0) {
            tokenizer.reserveLine(rowBytes);
            if (std::size_t(repeats) * line >= kMinMatch)
                tokenizer.copy(std::size_t(repeats) * line, line);
            else
                tokenizer.line(row, nullptr, rowBytes);  // one repeat of a one-byte row: the same two literals again
        }
        for (int k = 0; k <= repeats; ++k) {
            adlerWeighted += std::uint64_t(line) * adlerSum + weighted;
            if (adlerWeighted >= std::uint64_t(1) << 62)
                adlerWeighted %= kAdlerModulus;
            adlerSum += sum;
            if (adlerSum >= kAdlerModulus)
                adlerSum -= kAdlerModulus;
        }
        offset += std::size_t(repeats + 1) * line;
        if (seen != nullptr)
            *seen = {row, workspace.stamp, offset - line, sum, weighted};
        y += repeats + 1;
    }

    // zlib header: deflate with a 32 KiB window, no dictionary, check bits for a multiple of 31.
    out.push_back(char(0x78));
    out.push_back(char(0x01));
    writeBlock(workspace.tokens.data(), tokenizer.size(), tokenizer.literalBytes(), frequencies, workspace.bytes, out);
    const std::uint32_t adler = std::uint32_t(adlerWeighted % kAdlerModulus) << 16 | adlerSum;
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(adler >> shift & 0xFF));
}

}  // namespace chartd
