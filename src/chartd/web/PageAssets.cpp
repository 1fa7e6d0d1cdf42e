#include "chartd/web/PageAssets.h"

#include <zlib.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace chartd {
namespace {

struct DeflateEnd {
    void operator()(z_stream* stream) const noexcept { deflateEnd(stream); }
};

// The gzip member of `bytes`: zlib's own header (no name, time 0) and trailer.
std::string gzipped(std::string_view bytes)
{
    z_stream stream{};
    // 15 bits of window, plus 16: a gzip wrapper rather than zlib's.
    if (deflateInit2(&stream, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    const std::unique_ptr<z_stream, DeflateEnd> owned(&stream);
    std::string out(deflateBound(&stream, uLong(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = uInt(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        throw std::runtime_error("deflate did not finish");
    out.resize(stream.total_out);
    return out;
}

struct Page {
    std::vector<std::string> gzipBodies;
    std::vector<std::string> gzipEtags;
    std::vector<PageAsset> assets;
};

const Page& page()
{
    static const Page built = [] {
        Page page;
        const std::span<const EmbeddedPageFile> files = embeddedPageFiles();
        page.gzipBodies.reserve(files.size());
        page.gzipEtags.reserve(files.size());
        for (const EmbeddedPageFile& file : files) {
            std::string body = gzipped(file.body);
            std::string etag;
            if (body.size() < file.body.size()) {
                etag = std::string(file.etag.substr(0, file.etag.size() - 1)) + "-gzip\"";
            } else {
                body.clear();
            }
            page.gzipBodies.push_back(std::move(body));
            page.gzipEtags.push_back(std::move(etag));
            page.assets.push_back({file.path, file.contentType, file.body, file.etag, page.gzipBodies.back(),
                                   page.gzipEtags.back()});
        }
        return page;
    }();
    return built;
}

}  // namespace

std::span<const PageAsset> pageAssets()
{
    return page().assets;
}

const PageAsset* findPageAsset(std::string_view path)
{
    for (const PageAsset& asset : pageAssets()) {
        if (asset.path == path)
            return &asset;
    }
    return nullptr;
}

}  // namespace chartd
