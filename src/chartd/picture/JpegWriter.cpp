#include "chartd/picture/JpegWriter.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <string_view>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace chartd {
namespace {

struct MallocFree {
    void operator()(unsigned char* p) const noexcept { std::free(p); }
};

// The library's errors end in longjmp back to compress(): no exception crosses libjpeg.
struct JpegErrors {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

void leaveOnError(j_common_ptr info)
{
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignoreMessage(j_common_ptr, int) {}

// What one compression needs, prepared before it starts, so that compress() holds no object a
// longjmp could skip the destructor of.
struct JpegJob {
    const BilevelPicture* picture = nullptr;
    Rgba ground;
    Rgba modules;
    bool grayscale = false;
    JSAMPLE* line = nullptr;          // width * channels samples
    unsigned char* buffer = nullptr;  // the file, allocated by libjpeg, freed by the caller
    unsigned long size = 0;
};

// Returns false with errors.message set when libjpeg failed. Only trivial locals here (setjmp).
bool compress(JpegJob& job, JpegErrors& errors)
{
    jpeg_compress_struct info;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveOnError;
    errors.manager.emit_message = ignoreMessage;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &job.buffer, &job.size);
    const BilevelPicture& picture = *job.picture;
    const int channels = job.grayscale ? 1 : 3;
    info.image_width = JDIMENSION(picture.width);
    info.image_height = JDIMENSION(picture.height);
    info.input_components = channels;
    info.in_color_space = job.grayscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, kChartJpegQuality, TRUE);
    // No chroma subsampling: colour edges as sharp as gray ones.
    for (int c = 0; c < info.num_components; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < picture.height; ++y) {
        const std::uint8_t* bits = picture.rows[std::size_t(y)];
        for (int x = 0; x < picture.width; ++x) {
            const bool light = (bits[x >> 3] >> (7 - (x & 7)) & 1) != 0;
            const Rgba c = light ? job.ground : job.modules;
            JSAMPLE* out = job.line + std::size_t(x) * std::size_t(channels);
            out[0] = c.red;
            if (channels == 3) {
                out[1] = c.green;
                out[2] = c.blue;
            }
        }
        JSAMPROW rows[1] = {job.line};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

}  // namespace

std::string writeTwoColourJpeg(const BilevelPicture& picture, const ChartColours& colours)
{
    if (picture.width < 1 || picture.height < 1 || picture.rows.size() != std::size_t(picture.height))
        throw std::invalid_argument("writeTwoColourJpeg: a picture needs pixels and a row for each line");
    for (const std::uint8_t* row : picture.rows) {
        if (!row)
            throw std::invalid_argument("writeTwoColourJpeg: a row pointer is missing");
    }
    JpegJob job;
    job.picture = &picture;
    job.ground = composite(colours.background, Rgba{255, 255, 255, 255});
    job.modules = composite(colours.modules, job.ground);
    const auto gray = [](Rgba c) { return c.red == c.green && c.green == c.blue; };
    job.grayscale = gray(job.ground) && gray(job.modules);
    std::vector<JSAMPLE> line(std::size_t(picture.width) * (job.grayscale ? 1u : 3u));
    job.line = line.data();
    JpegErrors errors;
    const bool done = compress(job, errors);
    const std::unique_ptr<unsigned char, MallocFree> buffer(job.buffer);
    if (!done) {
        if (std::string_view(errors.message).find("nsufficient memory") != std::string_view::npos)
            throw std::bad_alloc();
        throw std::runtime_error(std::string("libjpeg: ") + errors.message);
    }
    return std::string(reinterpret_cast<const char*>(job.buffer), job.size);
}

}  // namespace chartd
