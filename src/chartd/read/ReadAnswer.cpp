#include "chartd/read/ReadAnswer.h"

#include "chartd/read/UploadRefused.h"

#include "Utf8.h"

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

// Whether c is one of Unicode's 66 noncharacters: U+FDD0..U+FDEF and the last two code points of
// every plane (U+FFFE, U+FFFF, U+1FFFE, ..., U+10FFFF).
bool isNoncharacter(char32_t c)
{
    return (c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE;
}

// The character of text that starts at `at`, as the answers carry it, and moves `at` past it: each
// maximal ill-formed part (see textutil::readUtf8; a surrogate's 3-byte form is three) and each
// noncharacter comes out as one U+FFFD.
char32_t nextCharacter(std::string_view text, std::size_t& at)
{
    const textutil::Utf8Step step = textutil::readUtf8(text, at);
    at += step.length;
    return step.valid && !isNoncharacter(step.value) ? step.value : textutil::kReplacementCharacter;
}

void appendJsonString(std::string& out, std::string_view text)
{
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = nextCharacter(text, at);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                out += escaped;
            } else {
                textutil::appendUtf8(out, c);
            }
        }
    }
    out += '"';
}

void appendXmlText(std::string& out, std::string_view text)
{
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = nextCharacter(text, at);
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        case '\r': out += "&#13;"; break;
        default:
            textutil::appendUtf8(out, c < 0x20 ? textutil::kReplacementCharacter : c);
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
