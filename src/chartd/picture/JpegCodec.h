#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace chartd {

// libjpeg-turbo, wrapped once for the JPEG writer and the reader of uploads: JPEG bytes are read
// from and written to memory that chartd owns (our own source and destination managers), every
// libjpeg call that can fail runs with its jump point set, and failures are told apart by
// libjpeg's message code, never by its text.

// A failure of libjpeg: the message code (J_MESSAGE_CODE of jerror.h) and its text.
class JpegError : public std::runtime_error {
public:
    enum class Kind {
        Corrupt,          // the data is truncated or malformed (libjpeg's warnings count too)
        OutOfMemory,      // an allocation failed
        OverMemoryLimit,  // decoding needs more memory than the limit it was given
        TooManyScans,     // a progressive file of more scans than the decoder takes
    };
    JpegError(Kind kind, int code, const std::string& message) : std::runtime_error(message), m_kind(kind), m_code(code) {}
    Kind kind() const noexcept { return m_kind; }
    int code() const noexcept { return m_code; }

private:
    Kind m_kind;
    int m_code;
};

// What one compression makes.
struct JpegCompression {
    int width = 0;              // 1 to 65500
    int height = 0;             // 1 to 65500
    bool grayscale = false;     // one 8-bit channel; otherwise RGB samples written as YCbCr
    int quality = 75;           // 1 to 100
    bool subsampleChroma = true;  // 4:2:0 when true, 4:4:4 when false (colour only)
};

// Fills `row` with line y's samples (width bytes for gray, width x 3 for RGB). Must not throw.
using JpegRowSource = void (*)(void* context, int y, std::uint8_t* row) noexcept;

// A baseline JFIF file of the rows that `source` gives, top to bottom. The same rows and settings
// always give the same bytes. Throws std::invalid_argument for sizes or a quality out of range,
// std::bad_alloc when memory runs out, and JpegError when libjpeg fails otherwise.
std::string compressJpeg(const JpegCompression& settings, JpegRowSource source, void* context);

// The colour model of a JPEG file, as libjpeg reads it from the header.
enum class JpegColourSpace { Gray, YCbCr, Rgb, Cmyk, Ycck, Other };

struct JpegHeader {
    unsigned width = 0;
    unsigned height = 0;
    int components = 0;
    JpegColourSpace colourSpace = JpegColourSpace::Other;
    bool progressive = false;
};

struct JpegReaderState;

// Decodes one JPEG file held in memory: the header first, then, when the caller agrees with what
// it says, the pixels as 8-bit gray. Not copyable; one reader per file.
class JpegGrayReader {
public:
    // bytes: the whole file, which must outlive the reader. maxScans: the most scans of a
    // progressive file (each pass over the whole picture costs time; real encoders write about a
    // dozen). Throws std::bad_alloc when libjpeg cannot even start.
    JpegGrayReader(std::string_view bytes, int maxScans);
    ~JpegGrayReader();
    JpegGrayReader(const JpegGrayReader&) = delete;
    JpegGrayReader& operator=(const JpegGrayReader&) = delete;

    // Reads the header. Throws JpegError (Corrupt) for a file that is not a readable JPEG.
    JpegHeader readHeader();

    // After readHeader: decodes every line as gray into `out` (width x height bytes, row after
    // row). maxMemory bounds what libjpeg takes for its own buffers (for a progressive file, a
    // coefficient of two bytes for every pixel of every component); 0 sets no bound. Gray and
    // colour (YCbCr, RGB) files only. Throws JpegError: OverMemoryLimit when the file would need
    // more, TooManyScans, Corrupt, OutOfMemory.
    void readGray(std::uint8_t* out, std::size_t maxMemory);

private:
    std::unique_ptr<JpegReaderState> m_state;
};

}  // namespace chartd
