#include "chartd/qr/QrParameters.h"

namespace chartd {

std::string_view levelName(EcLevel level)
{
    switch (level) {
    case EcLevel::L: return "L";
    case EcLevel::M: return "M";
    case EcLevel::Q: return "Q";
    case EcLevel::H: return "H";
    }
    return "L";
}

std::string_view charsetName(Charset charset)
{
    switch (charset) {
    case Charset::Utf8: return "UTF-8";
    case Charset::ShiftJis: return "Shift_JIS";
    case Charset::Latin1: return "ISO-8859-1";
    }
    return "UTF-8";
}

}  // namespace chartd
