#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace chartd {

// Appends to `out` a zlib stream (RFC 1950, one dynamic-Huffman deflate block of RFC 1951) of the
// scan lines of a picture with no filtering: each of the `count` rows (count >= 1) as a filter
// byte 0 followed by its rowBytes bytes (rowBytes 1 .. 32767).
//
// Made for pictures whose rows repeat: a row equal to the one before it becomes one back-reference,
// a row whose bytes showed up before (within deflate's 32 KiB window) becomes one too, and a new
// row is written as its bytes with runs of one byte value as back-references, so that the work
// grows with the number of distinct rows rather than the picture's size. The stream is a function
// of the rows' bytes alone: never of where they lie in memory, which rows share storage, the thread,
// or what earlier calls wrote.
// Thread-safe; each thread keeps its working buffers between calls.
void deflateRows(const std::uint8_t* const* rows, int count, std::size_t rowBytes, std::string& out);

}  // namespace chartd
