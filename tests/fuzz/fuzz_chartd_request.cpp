// Feeds arbitrary query text to the chart service's request parsing and drawing: either a 400
// reason, or a picture of exactly the requested size in the requested format; never a crash or a
// hang. The validate mode must agree with drawing: it lists no problem exactly when the picture
// is drawn, and its first problem is the reason drawing refuses with. And so must chartd's own
// source, asked the same query with chof=validate put first (of a repeated parameter the first
// counts): "ok" exactly when it draws the picture, otherwise first the reason it refuses with.
// Input that starts with "/v1/create-qr-code/?" or "/qr?" is first translated as goQR.me's or
// QuickChart's request, which either refuses with a one-line reason or gives chart parameters that
// go the same way: parameters with nothing wrong in them, whose drawing refuses, if at all, with a
// one-line reason that names no parameter of /chart.
#include "ChartPictures.h"
#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartQuery.h"
#include "chartd/api/OtherApis.h"
#include "chartd/api/Renderer.h"
#include "chartd/http/ChartSource.h"

#include <gif_lib.h>
#include <png.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct GifInput {
    std::string_view bytes;
    std::size_t at = 0;
};

int readGifBytes(GifFileType* gif, GifByteType* to, int length)
{
    auto* input = static_cast<GifInput*>(gif->UserData);
    const std::size_t count = std::min(std::size_t(length), input->bytes.size() - input->at);
    std::memcpy(to, input->bytes.data() + input->at, count);
    input->at += count;
    return int(count);
}

// The picture's width and height as its own decoder reads them, or nothing when it cannot.
std::optional<std::pair<int, int>> pictureSize(const std::string& body, chartd::ChartFormat format)
{
    switch (format) {
    case chartd::ChartFormat::Png: {
        png_image image{};
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, body.data(), body.size()))
            return std::nullopt;
        const std::pair<int, int> size{int(image.width), int(image.height)};
        png_image_free(&image);
        return size;
    }
    case chartd::ChartFormat::Gif: {
        GifInput input{body};
        int error = 0;
        GifFileType* gif = DGifOpen(&input, &readGifBytes, &error);
        if (!gif)
            return std::nullopt;
        const bool read = DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1;
        const std::pair<int, int> size{gif->SWidth, gif->SHeight};
        DGifCloseFile(gif, &error);
        if (!read)
            return std::nullopt;
        return size;
    }
    case chartd::ChartFormat::Svg: {
        if (body.rfind("<?xml", 0) != 0 || body.find("</svg>") == std::string::npos)
            return std::nullopt;
        const std::size_t width = body.find(" width=\"");
        const std::size_t height = body.find(" height=\"");
        if (width == std::string::npos || height == std::string::npos)
            return std::nullopt;
        return std::pair<int, int>{std::atoi(body.c_str() + width + 8), std::atoi(body.c_str() + height + 9)};
    }
    case chartd::ChartFormat::Jpeg: {
        const std::optional<chartd::test::RgbaPicture> picture = chartd::test::readJpegRgba(body);
        if (!picture)
            return std::nullopt;
        return std::pair<int, int>{picture->width, picture->height};
    }
    case chartd::ChartFormat::Eps: {
        const std::string box = "\n%%BoundingBox: 0 0 ";
        const std::size_t at = body.find(box);
        if (body.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0) != 0 || at == std::string::npos ||
            body.find("%%EOF") == std::string::npos)
            return std::nullopt;
        char* end = nullptr;
        const long width = std::strtol(body.c_str() + at + box.size(), &end, 10);
        const long height = std::strtol(end, nullptr, 10);
        return std::pair<int, int>{int(width), int(height)};
    }
    case chartd::ChartFormat::Validate:
        break;
    }
    return std::nullopt;
}

bool oneLine(std::string_view reason)
{
    return !reason.empty() && reason.find('\n') == std::string_view::npos;
}

bool namesChartParameter(std::string_view reason)
{
    for (const char* name : {"cht=", "chs=", "chl=", "chld=", "choe=", "chco=", "chf=", "chof=", "chma="}) {
        if (reason.find(name) != std::string_view::npos)
            return true;
    }
    return false;
}

// A translated request as the server draws it.
void drawTranslated(const chartd::TranslatedRequest& request)
{
    static const chartd::ChartSource source = chartd::renderingChartSource(0);
    if (!chartd::checkChartQuery(request.chartParameters).problems.empty())
        std::abort();
    try {
        chartd::drawTranslatedRequest(request, source);
    } catch (const chartd::BadRequest& refusal) {
        if (!oneLine(refusal.what()) || namesChartParameter(refusal.what()))
            std::abort();
    }
}

// Reasons that a validate answer cannot give, as it judges no format and colours as for a PNG.
bool onlyForPictures(std::string_view reason)
{
    return reason.rfind("chof=gif has no partial transparency", 0) == 0 || reason.rfind("chof must be", 0) == 0;
}

// The source's answer to the query with chof=validate against its answer to the query itself.
void compareWithValidate(std::string_view query)
{
    static const chartd::ChartSource source = chartd::renderingChartSource(0);
    const std::string validateQuery = "chof=validate&" + std::string(query);
    const std::string answer = source(validateQuery).body;
    if (answer.empty() || answer.back() != '\n')
        std::abort();
    const std::string firstLine = answer.substr(0, answer.find('\n'));
    try {
        const chartd::RenderedChart picture = source(query);
        // A query that itself asks for validate (its first chof does) gets the same answer.
        const chartd::ChartQueryCheck check = chartd::checkChartQuery(query);
        const bool asksToValidate =
            check.ok(chartd::ChartQueryCheck::kFormat) && check.query.format == chartd::ChartFormat::Validate;
        if (asksToValidate ? picture.body != answer : answer != "ok\n")
            std::abort();
    } catch (const chartd::BadRequest& refusal) {
        // Refused for its format or for colours a GIF cannot hold: validate may say anything else.
        if (!onlyForPictures(refusal.what()) && firstLine != refusal.what())
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view query(reinterpret_cast<const char*>(data), size);
    std::string translated;
    for (const auto& [path, translate] : {std::pair{std::string_view("/v1/create-qr-code/?"), &chartd::translateGoqrRequest},
                                          std::pair{std::string_view("/qr?"), &chartd::translateQuickChartRequest}}) {
        if (query.substr(0, path.size()) != path)
            continue;
        try {
            const chartd::TranslatedRequest request = translate(query.substr(path.size()));
            drawTranslated(request);
            translated = request.chartParameters;
        } catch (const chartd::BadRequest& bad) {
            if (!oneLine(bad.what()))
                std::abort();
            return 0;
        }
        query = translated;
        break;
    }
    const chartd::ChartQueryCheck check = chartd::checkChartQuery(query);
    const std::vector<std::string> problems = chartd::chartProblems(check);
    for (const std::string& problem : problems) {
        if (!oneLine(problem))
            std::abort();
    }
    try {
        const chartd::ChartQuery parsed = chartd::parseChartQuery(query);
        if (parsed.format == chartd::ChartFormat::Validate)
            return 0;
        const chartd::RenderedChart chart =
            chartd::withEntityTag(chartd::renderChart(parsed), chartd::contentTypeOf(parsed.format));
        const auto drawn = pictureSize(chart.body, parsed.format);
        if (!drawn || drawn->first != parsed.width || drawn->second != parsed.height || chart.etag.size() < 3)
            std::abort();
        if (!problems.empty())
            std::abort();
    } catch (const chartd::BadRequest& bad) {
        if (!oneLine(bad.what()) || problems.empty() || problems.front() != bad.what())
            std::abort();
    }
    compareWithValidate(query);
    return 0;
}
