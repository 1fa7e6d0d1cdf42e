#pragma once

#include "chartd/api/BadRequest.h"
#include "chartd/api/ChartColours.h"
#include "chartd/qr/QrParameters.h"

#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace chartd {

// The symbol with its quiet zone does not fit the picture even at one pixel per module.
struct SymbolDoesNotFit {
    int width = 0;       // the picture's width in pixels
    int height = 0;      // the picture's height in pixels
    int neededSide = 0;  // pixels a side that the symbol, its quiet zone and the pixel margin around it need

    friend bool operator==(const SymbolDoesNotFit&, const SymbolDoesNotFit&) = default;
};

// No QR symbol holds the text at the level asked for.
struct TextTooLong {
    EcLevel level = EcLevel::L;
    std::string mostHeld;  // largestSymbolHolds for the text's bytes, as "7089 digits"

    friend bool operator==(const TextTooLong&, const TextTooLong&) = default;
};

// The character set the symbol holds its text in cannot write one of the text's characters.
struct UnwritableCharacter {
    char32_t character = 0;          // the first such character
    Charset charset = Charset::Utf8;
    bool readAsWindows1252 = false;  // the request's bytes were not UTF-8, so they were read as Windows-1252

    friend bool operator==(const UnwritableCharacter&, const UnwritableCharacter&) = default;
};

// Why a chart request that each parameter alone allows cannot be drawn: what its values ask together.
using RefusalFacts = std::variant<SymbolDoesNotFit, TextTooLong, UnwritableCharacter, UnreadableColours>;

// A chart request refused for one of RefusalFacts. what() is the reason in /chart's words
// (chartReason), so that /chart answers it as any other BadRequest; facts() lets the other APIs,
// whose requests are translated into /chart's, say it in their own words.
class ChartRefusal : public BadRequest {
public:
    explicit ChartRefusal(RefusalFacts facts);

    const RefusalFacts& facts() const { return *m_facts; }

private:
    // Shared, so that copying the exception cannot throw.
    std::shared_ptr<const RefusalFacts> m_facts;
};

// The refusal as /chart says it, one line naming /chart's parameters with the values it read:
//   the QR symbol does not fit in chs=20x20: with its margin it needs 25x25 pixels at 1 pixel per module
//   text too long for any QR symbol at level L (at most 7089 digits)
//   character U+20AC (€) cannot be written in ISO-8859-1
//   character U+00FA (ú) cannot be written in Shift_JIS (the text's bytes were not UTF-8, so they
//     were read as Windows-1252; send it as UTF-8)
//   chco=00000000 makes the modules transparent: a reader sees no symbol
//   chco=FFFFFF on chf=bg,s,000000: the modules must be darker than the background for readers to scan them
//   chco=959595 on chf=bg,s,FFFFFF has a contrast ratio of 2.99:1, below the 3:1 readers need
std::string chartReason(const RefusalFacts& facts);

// The sentences of every API's refusals, each with the API's own words for what the caller asked
// (one line each, so the reason is one line):
// "the QR symbol does not fit in SIZE: with MARGINS it needs NxN pixels at 1 pixel per module"
std::string doesNotFitReason(const SymbolDoesNotFit& facts, std::string_view size, std::string_view margins);
// "TEXT too long for any QR symbol at LEVEL (at most ...)"
std::string tooLongReason(const TextTooLong& facts, std::string_view text, std::string_view level);
// "character U+XXXX (c) cannot be written in CHARSET": the character itself left out when it is a
// control character. Says nothing of facts.readAsWindows1252, whose advice each API words itself.
std::string unwritableReason(const UnwritableCharacter& facts, std::string_view charset);
// "MODULES makes the modules transparent: ...", "MODULES on BACKGROUND: the modules must be darker
// ..." or "MODULES on BACKGROUND has a contrast ratio of 2.99:1, below the 3:1 readers need", each
// colour as the API names it with its value ("chco=959595", "dark=#959595").
std::string unreadableReason(const UnreadableColours& facts, std::string_view modules, std::string_view background);

}  // namespace chartd
