#include "chartd/api/ChartRefusal.h"

#include "Utf8.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace chartd {
namespace {

// The ratio with two decimals, cut rather than rounded, so that a ratio just below the limit never
// shows as the limit itself.
std::string ratioText(double ratio)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2f:1", std::floor(ratio * 100.0) / 100.0);
    return text;
}

// /chart's words: its parameters with the values it read, its own names for levels and sets.
struct ChartWording {
    std::string operator()(const SymbolDoesNotFit& facts) const
    {
        return doesNotFitReason(facts, "chs=" + std::to_string(facts.width) + "x" + std::to_string(facts.height),
                                "its margin");
    }
    std::string operator()(const TextTooLong& facts) const
    {
        return tooLongReason(facts, "text", "level " + std::string(levelName(facts.level)));
    }
    std::string operator()(const UnwritableCharacter& facts) const
    {
        std::string reason = unwritableReason(facts, charsetName(facts.charset));
        // The character named is one the caller may never have meant: say where it came from.
        if (facts.readAsWindows1252)
            reason += " (the text's bytes were not UTF-8, so they were read as Windows-1252; send it as UTF-8)";
        return reason;
    }
    std::string operator()(const UnreadableColours& facts) const
    {
        return unreadableReason(facts, "chco=" + hexColour(facts.colours.modules),
                                "chf=bg,s," + hexColour(facts.colours.background));
    }
};

}  // namespace

ChartRefusal::ChartRefusal(RefusalFacts facts)
    : BadRequest(chartReason(facts)), m_facts(std::make_shared<const RefusalFacts>(std::move(facts)))
{
}

std::string chartReason(const RefusalFacts& facts)
{
    return std::visit(ChartWording{}, facts);
}

std::string doesNotFitReason(const SymbolDoesNotFit& facts, std::string_view size, std::string_view margins)
{
    const std::string needed = std::to_string(facts.neededSide);
    return "the QR symbol does not fit in " + std::string(size) + ": with " + std::string(margins) + " it needs " +
           needed + "x" + needed + " pixels at 1 pixel per module";
}

std::string tooLongReason(const TextTooLong& facts, std::string_view text, std::string_view level)
{
    return std::string(text) + " too long for any QR symbol at " + std::string(level) + " (at most " + facts.mostHeld +
           ")";
}

std::string unwritableReason(const UnwritableCharacter& facts, std::string_view charset)
{
    const char32_t c = facts.character;
    char number[16];
    std::snprintf(number, sizeof number, "U+%04X", unsigned(c));
    std::string reason = "character ";
    reason += number;
    // Control characters would break the one-line reason; the code alone names them.
    if (c >= 0x20 && !(c >= 0x7F && c <= 0x9F)) {
        reason += " (";
        textutil::appendUtf8(reason, c);
        reason += ")";
    }
    reason += " cannot be written in ";
    reason += charset;
    return reason;
}

std::string unreadableReason(const UnreadableColours& facts, std::string_view modules, std::string_view background)
{
    const std::string pair = std::string(modules) + " on " + std::string(background);
    switch (facts.why) {
    case UnreadableColours::Why::TransparentModules:
        return std::string(modules) + " makes the modules transparent: a reader sees no symbol";
    case UnreadableColours::Why::ModulesNotDarker:
        return pair + ": the modules must be darker than the background for readers to scan them";
    case UnreadableColours::Why::LowContrast:
        break;
    }
    return pair + " has a contrast ratio of " + ratioText(facts.contrastRatio) + ", below the 3:1 readers need";
}

}  // namespace chartd
