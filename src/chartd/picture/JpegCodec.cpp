#include "chartd/picture/JpegCodec.h"

#include <climits>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// libjpeg's headers need size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace chartd {
namespace {

// Where libjpeg's failures land: every step that calls into libjpeg sets `jump` first, and
// holds only trivial locals, so that the longjmp skips no destructor.
struct ErrorState {
    jpeg_error_mgr manager{};  // libjpeg's err pointer points here
    std::jmp_buf jump{};
    int maxScans = 0;
    bool tooManyScans = false;
};

ErrorState& errorStateOf(j_common_ptr info)
{
    return *reinterpret_cast<ErrorState*>(info->err);
}

void leave(j_common_ptr info) noexcept
{
    std::longjmp(errorStateOf(info).jump, 1);
}

void ignoreMessage(j_common_ptr, int) noexcept {}

// Warnings (level -1) are corrupt or missing data that libjpeg would paper over with gray.
void leaveOnWarning(j_common_ptr info, int level) noexcept
{
    if (level < 0)
        leave(info);
}

void watchScans(j_common_ptr info) noexcept
{
    if (!info->is_decompressor)
        return;
    ErrorState& errors = errorStateOf(info);
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > errors.maxScans) {
        errors.tooManyScans = true;
        leave(info);
    }
}

void installErrors(ErrorState& errors, jpeg_error_mgr*& err, bool warningsFail)
{
    err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = &leave;
    errors.manager.emit_message = warningsFail ? &leaveOnWarning : &ignoreMessage;
}

JpegError errorOf(j_common_ptr info)
{
    ErrorState& errors = errorStateOf(info);
    char text[JMSG_LENGTH_MAX] = {};
    if (errors.tooManyScans) {
        std::snprintf(text, sizeof text, "more than %d scans", errors.maxScans);
        return JpegError(JpegError::Kind::TooManyScans, 0, text);
    }
    info->err->format_message(info, text);
    const int code = info->err->msg_code;
    switch (code) {
    case JERR_OUT_OF_MEMORY:
        return JpegError(JpegError::Kind::OutOfMemory, code, text);
    case JERR_NO_BACKING_STORE:
        // What libjpeg-turbo's memory manager raises when max_memory_to_use cannot hold the
        // buffers and there is no temporary file to spill them into.
        return JpegError(JpegError::Kind::OverMemoryLimit, code, text);
    default:
        return JpegError(JpegError::Kind::Corrupt, code, text);
    }
}

// --- writing into a std::string ---

struct Destination {
    jpeg_destination_mgr manager{};  // libjpeg's dest pointer points here
    std::string* out = nullptr;
};

constexpr std::size_t kFirstOutputBytes = 4096;

Destination& destinationOf(j_compress_ptr info)
{
    return *reinterpret_cast<Destination*>(info->dest);
}

// Makes the output `bytes` long and points libjpeg at what follows `used`; false when memory
// ran out. No exception leaves: the callers are libjpeg's callbacks.
bool growOutput(j_compress_ptr info, std::size_t used, std::size_t bytes) noexcept
{
    Destination& destination = destinationOf(info);
    try {
        destination.out->resize(bytes);
    } catch (...) {
        return false;
    }
    destination.manager.next_output_byte = reinterpret_cast<JOCTET*>(destination.out->data() + used);
    destination.manager.free_in_buffer = bytes - used;
    return true;
}

void startOutput(j_compress_ptr info) noexcept
{
    if (!growOutput(info, 0, kFirstOutputBytes))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
}

boolean continueOutput(j_compress_ptr info) noexcept
{
    // libjpeg calls this when the whole buffer is full, whatever free_in_buffer says.
    const std::size_t used = destinationOf(info).out->size();
    if (!growOutput(info, used, used * 2))
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 0);
    return TRUE;
}

void endOutput(j_compress_ptr info) noexcept
{
    Destination& destination = destinationOf(info);
    destination.out->resize(destination.out->size() - destination.manager.free_in_buffer);
}

struct CompressJob {
    const JpegCompression* settings = nullptr;
    JpegRowSource source = nullptr;
    void* context = nullptr;
    std::uint8_t* line = nullptr;
    jpeg_compress_struct info{};
    ErrorState errors;
    Destination destination;
};

bool compressAll(CompressJob& job) noexcept
{
    jpeg_compress_struct& info = job.info;
    installErrors(job.errors, info.err, false);
    if (setjmp(job.errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    job.destination.manager.init_destination = &startOutput;
    job.destination.manager.empty_output_buffer = &continueOutput;
    job.destination.manager.term_destination = &endOutput;
    info.dest = &job.destination.manager;
    const JpegCompression& settings = *job.settings;
    info.image_width = JDIMENSION(settings.width);
    info.image_height = JDIMENSION(settings.height);
    info.input_components = settings.grayscale ? 1 : 3;
    info.in_color_space = settings.grayscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    if (!settings.subsampleChroma) {
        for (int c = 0; c < info.num_components; ++c) {
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        job.source(job.context, int(info.next_scanline), job.line);
        JSAMPROW rows[1] = {job.line};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// --- reading from memory ---

const JOCTET kEndOfImage[] = {0xFF, JPEG_EOI};

void startInput(j_decompress_ptr) noexcept {}

// Called only once the file is used up: a truncated file. The warning ends the decoding (see
// leaveOnWarning); were it ignored, an end marker would close the picture.
boolean continueInput(j_decompress_ptr info) noexcept
{
    WARNMS(info, JWRN_JPEG_EOF);
    info->src->next_input_byte = kEndOfImage;
    info->src->bytes_in_buffer = sizeof kEndOfImage;
    return TRUE;
}

void skipInput(j_decompress_ptr info, long count) noexcept
{
    if (count <= 0)
        return;
    jpeg_source_mgr& source = *info->src;
    if (std::size_t(count) > source.bytes_in_buffer) {
        source.next_input_byte += source.bytes_in_buffer;
        source.bytes_in_buffer = 0;
        continueInput(info);
        return;
    }
    source.next_input_byte += count;
    source.bytes_in_buffer -= std::size_t(count);
}

void endInput(j_decompress_ptr) noexcept {}

JpegColourSpace colourSpaceOf(J_COLOR_SPACE space)
{
    switch (space) {
    case JCS_GRAYSCALE: return JpegColourSpace::Gray;
    case JCS_YCbCr: return JpegColourSpace::YCbCr;
    case JCS_RGB: return JpegColourSpace::Rgb;
    case JCS_CMYK: return JpegColourSpace::Cmyk;
    case JCS_YCCK: return JpegColourSpace::Ycck;
    default: return JpegColourSpace::Other;
    }
}

}  // namespace

std::string compressJpeg(const JpegCompression& settings, JpegRowSource source, void* context)
{
    if (settings.width < 1 || settings.width > JPEG_MAX_DIMENSION || settings.height < 1 ||
        settings.height > JPEG_MAX_DIMENSION || settings.quality < 1 || settings.quality > 100 || !source)
        throw std::invalid_argument("compressJpeg: size, quality or row source out of range");
    std::vector<std::uint8_t> line(std::size_t(settings.width) * (settings.grayscale ? 1u : 3u));
    std::string out;
    CompressJob job;
    job.settings = &settings;
    job.source = source;
    job.context = context;
    job.line = line.data();
    job.destination.out = &out;
    if (!compressAll(job)) {
        const JpegError error = errorOf(reinterpret_cast<j_common_ptr>(&job.info));
        if (error.kind() == JpegError::Kind::OutOfMemory)
            throw std::bad_alloc();
        throw error;
    }
    return out;
}

struct JpegReaderState {
    jpeg_decompress_struct info{};
    ErrorState errors;
    jpeg_source_mgr source{};
    jpeg_progress_mgr progress{};
};

namespace {

bool createReader(JpegReaderState& state) noexcept
{
    installErrors(state.errors, state.info.err, true);
    if (setjmp(state.errors.jump))
        return false;
    jpeg_create_decompress(&state.info);
    state.info.src = &state.source;
    state.progress.progress_monitor = &watchScans;
    state.info.progress = &state.progress;
    return true;
}

bool readHeaderStep(JpegReaderState& state) noexcept
{
    if (setjmp(state.errors.jump))
        return false;
    jpeg_read_header(&state.info, TRUE);
    return true;
}

bool readPixelsStep(JpegReaderState& state, std::uint8_t* out, std::size_t maxMemory) noexcept
{
    if (setjmp(state.errors.jump))
        return false;
    jpeg_decompress_struct& info = state.info;
    info.mem->max_memory_to_use = long(maxMemory > std::size_t(LONG_MAX) ? LONG_MAX : maxMemory);
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out + std::size_t(info.output_scanline) * info.output_width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

JpegGrayReader::JpegGrayReader(std::string_view bytes, int maxScans) : m_state(std::make_unique<JpegReaderState>())
{
    JpegReaderState& state = *m_state;
    state.errors.maxScans = maxScans;
    state.source.init_source = &startInput;
    state.source.fill_input_buffer = &continueInput;
    state.source.skip_input_data = &skipInput;
    state.source.resync_to_restart = &jpeg_resync_to_restart;
    state.source.term_source = &endInput;
    state.source.next_input_byte = reinterpret_cast<const JOCTET*>(bytes.data());
    state.source.bytes_in_buffer = bytes.size();
    if (!createReader(state)) {
        // Frees what a half-made start took; safe on a decompressor never made (its memory
        // manager is still null).
        jpeg_destroy_decompress(&state.info);
        throw std::bad_alloc();
    }
}

JpegGrayReader::~JpegGrayReader()
{
    jpeg_destroy_decompress(&m_state->info);
}

JpegHeader JpegGrayReader::readHeader()
{
    JpegReaderState& state = *m_state;
    if (!readHeaderStep(state))
        throw errorOf(reinterpret_cast<j_common_ptr>(&state.info));
    JpegHeader header;
    header.width = state.info.image_width;
    header.height = state.info.image_height;
    header.components = state.info.num_components;
    header.colourSpace = colourSpaceOf(state.info.jpeg_color_space);
    header.progressive = jpeg_has_multiple_scans(&state.info);
    return header;
}

void JpegGrayReader::readGray(std::uint8_t* out, std::size_t maxMemory)
{
    JpegReaderState& state = *m_state;
    if (!readPixelsStep(state, out, maxMemory))
        throw errorOf(reinterpret_cast<j_common_ptr>(&state.info));
}

}  // namespace chartd
