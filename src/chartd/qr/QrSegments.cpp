#include "chartd/qr/QrSegments.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <limits>

namespace chartd {
namespace {

constexpr int kModes = 4;
constexpr int kInfinite = std::numeric_limits<int>::max() / 2;

// Width of the character count field, by mode and version class.
constexpr std::array<std::array<int, kVersionClasses>, kModes> kCountBits = {{
    {10, 12, 14},  // numeric
    {9, 11, 13},   // alphanumeric
    {8, 16, 16},   // byte
    {8, 10, 12},   // kanji
}};

// Costs are in sixths of a bit so that numeric (10 bits per 3 digits) and alphanumeric (11 bits
// per 2 characters) stay whole numbers.
constexpr std::array<int, kModes> kUnitCost = {20, 33, 48, 78};

bool isAlphanumeric(unsigned char c)
{
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))
        return true;
    switch (c) {
    case ' ': case '$': case '%': case '*': case '+': case '-': case '.': case '/': case ':':
        return true;
    default:
        return false;
    }
}

struct Unit {
    std::size_t begin;
    std::size_t length;  // 1, or 2 for a Shift_JIS double-byte character
    std::array<bool, kModes> fits;
};

// Fills units from the payload; returns how many there are.
std::size_t splitUnits(std::string_view payload, bool shiftJis, std::vector<Unit>& units)
{
    units.resize(std::max(units.size(), payload.size()));
    Unit* out = units.data();
    std::size_t count = 0;
    for (std::size_t i = 0; i < payload.size();) {
        const auto lead = static_cast<unsigned char>(payload[i]);
        const bool doubleByte = shiftJis && i + 1 < payload.size() &&
                                ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
        if (doubleByte) {
            // A character that kanji mode can hold always goes there: in byte mode a reader would have
            // to guess the character set.
            const auto code = std::uint16_t(lead << 8 | static_cast<unsigned char>(payload[i + 1]));
            const bool kanji = isQrKanji(code);
            out[count++] = {i, 2, {false, false, !kanji, kanji}};
            i += 2;
        } else {
            out[count++] = {i, 1, {lead >= '0' && lead <= '9', isAlphanumeric(lead), true, false}};
            i += 1;
        }
    }
    return count;
}

int roundUpToBit(int sixths)
{
    return (sixths + 5) / 6 * 6;
}

}  // namespace

bool isQrKanji(std::uint16_t code)
{
    const unsigned trail = code & 0xFF;
    const bool inRange = (code >= 0x8140 && code <= 0x9FFC) || (code >= 0xE040 && code <= 0xEBBF);
    return inRange && trail >= 0x40 && trail <= 0xFC && trail != 0x7F;
}

int lastVersionOfClass(int versionClass)
{
    static constexpr std::array<int, kVersionClasses> kLast = {9, 26, 40};
    return kLast.at(std::size_t(versionClass));
}

int countBits(SegmentMode mode, int versionClass)
{
    return kCountBits[std::size_t(mode)].at(std::size_t(versionClass));
}

std::vector<Segment> planSegments(std::string_view payload, bool shiftJis, int versionClass)
{
    thread_local std::vector<Unit> unitBuffer;
    const std::size_t unitCount = splitUnits(payload, shiftJis, unitBuffer);
    if (unitCount == 0)
        return {};
    const Unit* units = unitBuffer.data();

    std::array<int, kModes> header{};
    for (int m = 0; m < kModes; ++m)
        header[m] = (4 + kCountBits[m][std::size_t(versionClass)]) * 6;

    // cost[m]: fewest sixths of a bit for the units so far, with the next unit to go in mode m.
    // from[i][m]: the mode unit i was written in on the way to that state.
    std::array<int, kModes> cost = header;
    thread_local std::vector<std::array<std::int8_t, kModes>> from;
    from.resize(unitCount);
    for (std::size_t i = 0; i < unitCount; ++i) {
        std::array<int, kModes> next;
        std::array<int, kModes> rounded;
        from[i].fill(-1);
        // The cheapest two modes to end a segment in after this unit, lower mode first on a tie.
        int best = -1;
        int second = -1;
        for (int m = 0; m < kModes; ++m) {
            next[m] = kInfinite;
            if (!units[i].fits[m] || cost[m] >= kInfinite)
                continue;
            const bool perByte = SegmentMode(m) == SegmentMode::Byte;
            next[m] = cost[m] + kUnitCost[m] * (perByte ? int(units[i].length) : 1);
            from[i][m] = std::int8_t(m);
            rounded[m] = roundUpToBit(next[m]);
            if (best < 0 || rounded[m] < rounded[best]) {
                second = best;
                best = m;
            } else if (second < 0 || rounded[m] < rounded[second]) {
                second = m;
            }
        }
        // Ending a segment after this unit and starting one in another mode.
        for (int to = 0; to < kModes; ++to) {
            const int m = to != best ? best : second;
            cost[to] = next[to];
            if (m < 0)
                continue;
            const int candidate = rounded[m] + header[to];
            if (candidate < cost[to]) {
                cost[to] = candidate;
                from[i][to] = std::int8_t(m);
            }
        }
    }

    int mode = 0;
    for (int m = 1; m < kModes; ++m) {
        if (cost[m] < cost[mode])
            mode = m;
    }
    thread_local std::vector<SegmentMode> unitModes;
    unitModes.resize(unitCount);
    for (std::size_t i = unitCount; i-- > 0;) {
        mode = from[i][mode];
        assert(mode >= 0);
        unitModes[i] = SegmentMode(mode);
    }

    std::vector<Segment> segments;
    for (std::size_t i = 0; i < unitCount; ++i) {
        if (segments.empty() || segments.back().mode != unitModes[i])
            segments.push_back({unitModes[i], units[i].begin, 0});
        segments.back().length += units[i].length;
    }
    return segments;
}

}  // namespace chartd
