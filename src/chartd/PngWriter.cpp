#include "PngWriter.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <new>
#include <stdexcept>

namespace chartd {
namespace {

struct Sink {
    std::string bytes;
    bool outOfMemory = false;

    bool append(const png_byte* data, std::size_t size) noexcept
    {
        try {
            bytes.append(reinterpret_cast<const char*>(data), size);
            return true;
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
    }
};

void writeToSink(png_structp png, png_bytep data, png_size_t size)
{
    if (!static_cast<Sink*>(png_get_io_ptr(png))->append(data, size))
        png_error(png, "out of memory");
}

void flushSink(png_structp) {}

// libpng reports through longjmp; keep its messages off the console.
void quietError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void quietWarning(png_structp, png_const_charp) {}

class PngWriteStruct {
public:
    PngWriteStruct()
        : m_png(png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, quietError, quietWarning))
    {
        if (m_png)
            m_info = png_create_info_struct(m_png);
        if (!m_png || !m_info) {
            png_destroy_write_struct(&m_png, &m_info);
            throw std::bad_alloc();
        }
    }
    ~PngWriteStruct() { png_destroy_write_struct(&m_png, &m_info); }
    PngWriteStruct(const PngWriteStruct&) = delete;
    PngWriteStruct& operator=(const PngWriteStruct&) = delete;

    png_structp png() const { return m_png; }
    png_infop info() const { return m_info; }

private:
    png_structp m_png = nullptr;
    png_infop m_info = nullptr;
};

// The only place libpng may longjmp to: every local here is trivial, so the jump skips no
// destructor. Returns false when libpng reported an error.
bool writeRows(png_structp png, png_infop info, Sink* sink, int width, int height, const std::uint8_t* const* rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_write_fn(png, sink, writeToSink, flushSink);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Filters only help continuous-tone pictures; a bilevel QR picture compresses best unfiltered,
    // and its repeated rows are cheap matches even at the fastest level. zlib's default memory
    // level has it allocate and clear a 64 KiB hash table and a 64 KiB symbol buffer per picture,
    // which costs more than compressing the few kilobytes of a small chart. The window is left to
    // libpng, which fits it to the picture's size.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 1);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_mem_level(png, 6);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, rows[y]);
    png_write_end(png, info);
    return true;
}

}  // namespace

std::string writeBilevelPng(const BilevelPicture& picture)
{
    if (picture.width < 1 || picture.height < 1 || picture.rows.size() != std::size_t(picture.height))
        throw std::invalid_argument("writeBilevelPng: the picture needs at least one pixel and one row per line");
    PngWriteStruct structs;
    Sink sink;
    sink.bytes.reserve(1024);
    const bool written =
        writeRows(structs.png(), structs.info(), &sink, picture.width, picture.height, picture.rows.data());
    if (sink.outOfMemory)
        throw std::bad_alloc();
    if (!written)
        throw std::runtime_error("the PNG library could not write the picture");
    return std::move(sink.bytes);
}

}  // namespace chartd
