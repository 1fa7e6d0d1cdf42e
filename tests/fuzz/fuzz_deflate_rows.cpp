// Feeds arbitrary rows to deflateRows and holds the stream against zlib: inflating it gives back
// exactly the scan lines (a filter byte 0, then the row) with a matching Adler-32, nothing more;
// and the same rows at other addresses, or after other calls, give the same bytes.
//
// Input: bytes 0-1 give the row length (1 .. 32767), byte 2 the number of rows; then, for each row,
// a byte saying where it comes from (a place in the input itself, shared with any row that
// overlaps it; the very storage of an earlier row; a copy of an earlier row; or one byte value
// throughout), followed by that recipe's own bytes. The input is its own pool of row bytes,
// repeated as far as the rows need.
#include "chartd/picture/DeflateRows.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class Reader {
public:
    Reader(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}

    std::uint8_t byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    unsigned word() { return unsigned(byte()) | unsigned(byte()) << 8; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
};

// The stream's scan lines as zlib reads them; aborts when zlib finds the stream broken, too long
// or too short, or followed by stray bytes.
std::vector<std::uint8_t> inflated(const std::string& stream, std::size_t expected)
{
    std::vector<std::uint8_t> out(expected + 1);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        std::abort();
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
    z.avail_in = uInt(stream.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int result = inflate(&z, Z_FINISH);
    const bool whole = result == Z_STREAM_END && z.avail_in == 0 && z.total_out == expected;
    inflateEnd(&z);
    if (!whole)
        std::abort();
    out.resize(expected);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Reader input(data, size);
    const std::size_t rowBytes = 1 + input.word() % 32767;
    // At most about 64 KiB of pixels, so that runs stay quick.
    const int most = int(std::max<std::size_t>(1, (std::size_t(1) << 16) / rowBytes));
    const int count = std::min(1 + int(input.byte()), most);

    // The input repeated: rows taken from it share storage wherever their ranges meet.
    std::vector<std::uint8_t> pool(std::max<std::size_t>(size, 2 * rowBytes));
    for (std::size_t i = 0; i < pool.size(); ++i)
        pool[i] = size == 0 ? 0 : data[i % size];
    std::vector<std::unique_ptr<std::uint8_t[]>> owned;
    std::vector<const std::uint8_t*> rows;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t recipe = input.byte();
        const int earlier = i == 0 ? 0 : int(input.byte()) % i;
        switch (i == 0 ? 0 : recipe % 4) {
        case 0: rows.push_back(pool.data() + input.word() % (pool.size() - rowBytes + 1)); break;
        case 1: rows.push_back(rows[std::size_t(earlier)]); break;
        case 2:
            owned.push_back(std::make_unique<std::uint8_t[]>(rowBytes));
            std::memcpy(owned.back().get(), rows[std::size_t(earlier)], rowBytes);
            rows.push_back(owned.back().get());
            break;
        default:
            owned.push_back(std::make_unique<std::uint8_t[]>(rowBytes));
            std::memset(owned.back().get(), recipe, rowBytes);
            rows.push_back(owned.back().get());
            break;
        }
    }

    // deflateRows appends: what the string held before stays.
    const std::string before = "held";
    std::string out = before;
    chartd::deflateRows(rows.data(), count, rowBytes, out);
    if (out.compare(0, before.size(), before) != 0)
        std::abort();
    const std::string stream = out.substr(before.size());

    std::vector<std::uint8_t> lines;
    lines.reserve(std::size_t(count) * (rowBytes + 1));
    for (const std::uint8_t* row : rows) {
        lines.push_back(0);
        lines.insert(lines.end(), row, row + rowBytes);
    }
    if (inflated(stream, lines.size()) != lines)
        std::abort();
    // The stream's last four bytes: the Adler-32 of the scan lines, most significant byte first.
    const uLong checksum = adler32(adler32(0, nullptr, 0), lines.data(), uInt(lines.size()));
    if (stream.size() < 6)
        std::abort();
    uLong stored = 0;
    for (std::size_t i = stream.size() - 4; i < stream.size(); ++i)
        stored = stored << 8 | static_cast<unsigned char>(stream[i]);
    if (stored != checksum)
        std::abort();

    // The same rows, every one in storage of its own in one block laid out backwards: the same bytes.
    std::vector<std::uint8_t> copies(std::size_t(count) * rowBytes);
    std::vector<const std::uint8_t*> copied(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        std::uint8_t* place = copies.data() + std::size_t(count - 1 - i) * rowBytes;
        std::memcpy(place, rows[std::size_t(i)], rowBytes);
        copied[std::size_t(i)] = place;
    }
    std::string again;
    chartd::deflateRows(copied.data(), count, rowBytes, again);
    if (again != stream)
        std::abort();
    // And the first rows once more, after the call above: the same bytes.
    std::string third;
    chartd::deflateRows(rows.data(), count, rowBytes, third);
    if (third != stream)
        std::abort();
    return 0;
}
