#include "chartd/read/ReadAnswer.h"

#include "chartd/read/UploadRefused.h"

#include <cstdio>

namespace chartd {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? char(a[i] - 'A' + 'a') : a[i];
        if (c != b[i])
            return false;
    }
    return true;
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendXmlText(std::string& out, std::string_view text)
{
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\xEF\xBF\xBD";
            else
                out += c;
        }
    }
}

std::string jsonAnswer(const std::vector<std::string>& texts)
{
    std::string out = R"([{"type":"qrcode","symbol":[)";
    if (texts.empty()) {
        out += R"({"seq":0,"data":null,"error":)";
        appendJsonString(out, kNoCodeFound);
        out += '}';
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i != 0)
            out += ',';
        out += R"({"seq":)" + std::to_string(i) + R"(,"data":)";
        appendJsonString(out, texts[i]);
        out += R"(,"error":null})";
    }
    out += "]}]";
    return out;
}

std::string xmlAnswer(const std::vector<std::string>& texts)
{
    std::string out = R"(<?xml version="1.0" encoding="UTF-8"?>)"
                      "\n"
                      R"(<barcodes><barcode type="qrcode">)";
    if (texts.empty()) {
        out += R"(<symbol seq="0" error=")";
        appendXmlText(out, kNoCodeFound);
        out += R"("><data/></symbol>)";
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += R"(<symbol seq=")" + std::to_string(i) + R"(" error=""><data>)";
        appendXmlText(out, texts[i]);
        out += "</data></symbol>";
    }
    out += "</barcode></barcodes>\n";
    return out;
}

}  // namespace

ReadAnswerFormat readAnswerFormatOf(std::string_view name)
{
    if (name.empty() || equalsIgnoringCase(name, "json"))
        return ReadAnswerFormat::Json;
    if (equalsIgnoringCase(name, "xml"))
        return ReadAnswerFormat::Xml;
    throw UploadRefused("outputformat must be json or xml");
}

const char* readAnswerContentType(ReadAnswerFormat format)
{
    return format == ReadAnswerFormat::Xml ? "application/xml; charset=utf-8" : "application/json; charset=utf-8";
}

std::string readAnswer(const std::vector<std::string>& texts, ReadAnswerFormat format)
{
    return format == ReadAnswerFormat::Xml ? xmlAnswer(texts) : jsonAnswer(texts);
}

}  // namespace chartd
