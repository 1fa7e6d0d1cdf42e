#include "chartd/api/RenderedChart.h"

#include <cstdint>
#include <cstdio>

namespace chartd {

std::string entityTag(std::string_view body)
{
    // FNV-1a: stable across runs and builds, which a cache validator needs.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    for (const char c : body) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ull;
    }
    char tag[24];
    std::snprintf(tag, sizeof tag, "\"%016llx\"", static_cast<unsigned long long>(hash));
    return tag;
}

RenderedChart withEntityTag(std::string body, const char* contentType)
{
    RenderedChart chart;
    chart.etag = entityTag(body);
    chart.body = std::move(body);
    chart.contentType = contentType;
    return chart;
}

}  // namespace chartd
