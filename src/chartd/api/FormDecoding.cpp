#include "chartd/api/FormDecoding.h"

#include "chartd/api/BadRequest.h"

namespace chartd {

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string percentDecode(std::string_view encoded)
{
    std::string decoded;
    decoded.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        const char c = encoded[i];
        if (c == '+') {
            decoded.push_back(' ');
        } else if (c == '%') {
            const int high = i + 1 < encoded.size() ? hexDigitValue(encoded[i + 1]) : -1;
            const int low = i + 2 < encoded.size() ? hexDigitValue(encoded[i + 2]) : -1;
            if (high < 0 || low < 0)
                throw BadRequest("malformed percent-escape: '%' must be followed by two hexadecimal digits");
            decoded.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            decoded.push_back(c);
        }
    }
    return decoded;
}

std::string percentEncode(std::string_view bytes)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
            byte == '-' || byte == '.' || byte == '_' || byte == '~') {
            encoded.push_back(c);
        } else {
            encoded.push_back('%');
            encoded.push_back(kHex[byte >> 4]);
            encoded.push_back(kHex[byte & 15]);
        }
    }
    return encoded;
}

std::vector<FormField> decodeForm(std::string_view encoded)
{
    std::vector<FormField> fields;
    while (!encoded.empty()) {
        const std::size_t end = encoded.find('&');
        const std::string_view field = encoded.substr(0, end);
        encoded = end == std::string_view::npos ? std::string_view{} : encoded.substr(end + 1);
        if (field.empty())
            continue;
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos)
            fields.push_back({percentDecode(field), {}});
        else
            fields.push_back({percentDecode(field.substr(0, equals)), percentDecode(field.substr(equals + 1))});
    }
    return fields;
}

std::vector<FormField> decodeFormSkippingMalformed(std::string_view encoded, std::string& problem)
{
    problem.clear();
    std::vector<FormField> fields;
    while (!encoded.empty()) {
        const std::size_t end = encoded.find('&');
        const std::string_view field = encoded.substr(0, end);
        encoded = end == std::string_view::npos ? std::string_view{} : encoded.substr(end + 1);
        try {
            std::vector<FormField> one = decodeForm(field);
            fields.insert(fields.end(), std::make_move_iterator(one.begin()), std::make_move_iterator(one.end()));
        } catch (const BadRequest& error) {
            if (problem.empty())
                problem = error.what();
        }
    }
    return fields;
}

}  // namespace chartd
