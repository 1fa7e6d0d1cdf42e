#include "QrReference.h"

#include "chartd/qr/QrSegments.h"

#include <qrcodegen.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>

namespace chartd::test {
namespace {

qrcodegen_Ecc toEcc(EcLevel level)
{
    switch (level) {
    case EcLevel::L: return qrcodegen_Ecc_LOW;
    case EcLevel::M: return qrcodegen_Ecc_MEDIUM;
    case EcLevel::Q: return qrcodegen_Ecc_QUARTILE;
    case EcLevel::H: return qrcodegen_Ecc_HIGH;
    }
    return qrcodegen_Ecc_LOW;
}

// libqrcodegen has no kanji helper: the segment's bits are written here, 13 per character.
qrcodegen_Segment kanjiSegment(std::string_view bytes, std::vector<std::uint8_t>& buffer)
{
    const std::size_t characters = bytes.size() / 2;
    buffer.assign(qrcodegen_calcSegmentBufferSize(qrcodegen_Mode_KANJI, characters), 0);
    int bit = 0;
    for (std::size_t i = 0; i < characters; ++i) {
        const unsigned code = unsigned(static_cast<unsigned char>(bytes[2 * i])) << 8 | static_cast<unsigned char>(bytes[2 * i + 1]);
        const unsigned offset = code - (code >= 0xE040 ? 0xC140u : 0x8140u);
        const unsigned value = (offset >> 8) * 0xC0 + (offset & 0xFF);
        for (int b = 12; b >= 0; --b, ++bit)
            buffer[std::size_t(bit / 8)] |= std::uint8_t((value >> b & 1) << (7 - bit % 8));
    }
    qrcodegen_Segment segment;
    segment.mode = qrcodegen_Mode_KANJI;
    segment.numChars = int(characters);
    segment.data = buffer.data();
    segment.bitLength = bit;
    return segment;
}

enum class Kind { Digits, Alphanumeric, Bytes, Kanji, Utf8, Mixed };
constexpr int kKinds = 6;

const char* kindName(Kind kind)
{
    static const char* kNames[] = {"digits", "alphanumeric", "bytes", "kanji", "utf-8", "mixed"};
    return kNames[int(kind)];
}

// The payload's characters, each as its bytes; a payload is a prefix of this list.
std::vector<std::string> characters(Kind kind, std::uint32_t seed, std::size_t count)
{
    std::mt19937 random(seed);
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    static const std::string kAlphanumeric = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";
    std::vector<std::string> out;
    out.reserve(count);
    while (out.size() < count) {
        switch (kind) {
        case Kind::Digits: out.push_back(std::string(1, char('0' + pick(10)))); break;
        case Kind::Alphanumeric: out.push_back(std::string(1, kAlphanumeric[std::size_t(pick(45))])); break;
        case Kind::Bytes: out.push_back(std::string(1, char(pick(256)))); break;
        case Kind::Kanji: {
            // Lead bytes 0x88 to 0x9F and 0xE0 to 0xEA, trail bytes 0x40 to 0xFC without 0x7F.
            const int lead = pick(2) == 0 ? 0x88 + pick(0x18) : 0xE0 + pick(0x0A);
            int trail = 0x40 + pick(0xBC);
            if (trail == 0x7F)
                trail = 0x80;
            out.push_back({char(lead), char(trail)});
            if (pick(16) == 0)
                out.push_back(std::string(1, char('a' + pick(26))));  // now and then a byte segment
            break;
        }
        case Kind::Utf8: {
            static const char* kPieces[] = {"a", "b", " ", "\xC3\xA9", "\xC3\xBC", "\xD0\x96", "\xE6\x97\xA5", "\xE2\x82\xAC", "7"};
            out.push_back(kPieces[pick(9)]);
            break;
        }
        case Kind::Mixed: {
            // Runs of digits, of capitals and of lower case letters.
            const int run = 1 + pick(12);
            const int which = pick(3);
            for (int i = 0; i < run && out.size() < count; ++i)
                out.push_back(std::string(1, which == 0 ? char('0' + pick(10)) : which == 1 ? char('A' + pick(26)) : char('a' + pick(26))));
            break;
        }
        }
    }
    out.resize(count);
    return out;
}

std::string join(const std::vector<std::string>& pieces, std::size_t count)
{
    std::string text;
    for (std::size_t i = 0; i < count; ++i)
        text += pieces[i];
    return text;
}

Charset charsetOf(Kind kind)
{
    switch (kind) {
    case Kind::Kanji: return Charset::ShiftJis;
    case Kind::Bytes: return Charset::Latin1;
    default: return Charset::Utf8;
    }
}

}  // namespace

std::vector<CorpusCase> versionCorpus()
{
    constexpr std::size_t kMostCharacters = 7089;
    std::vector<CorpusCase> corpus;
    for (int level = 0; level < 4; ++level) {
        for (int version = 1; version <= 40; ++version) {
            const Kind kind = Kind((version + level) % kKinds);
            const Charset charset = charsetOf(kind);
            const std::vector<std::string> pieces = characters(kind, std::uint32_t(version * 4 + level), kMostCharacters);
            auto versionOf = [&](std::size_t count) {
                const auto symbol = referenceSymbol(join(pieces, count), charset, EcLevel(level), 0);
                return symbol ? symbol->version() : 41;
            };
            // The most characters that still fit the version.
            std::size_t low = 0;
            std::size_t high = kMostCharacters;
            while (low < high) {
                const std::size_t middle = (low + high + 1) / 2;
                if (versionOf(middle) <= version)
                    low = middle;
                else
                    high = middle - 1;
            }
            CorpusCase c;
            c.name = std::string(kindName(kind)) + ", version " + std::to_string(version) + " " + "LMQH"[level];
            c.payload = join(pieces, low);
            c.charset = charset;
            c.level = EcLevel(level);
            c.version = versionOf(low);
            if (c.version != version)
                throw std::logic_error("no payload fills " + c.name);
            corpus.push_back(std::move(c));
        }
    }
    return corpus;
}

std::vector<CorpusCase> randomCorpus(int count)
{
    std::mt19937 random(20240614);
    std::vector<CorpusCase> corpus;
    for (int i = 0; i < count; ++i) {
        CorpusCase c;
        c.payload.resize(random() % 301);
        for (char& byte : c.payload)
            byte = char(random() & 0xFF);
        c.charset = random() % 2 == 0 ? Charset::Latin1 : Charset::Utf8;
        c.level = EcLevel(random() % 4);
        const auto symbol = referenceSymbol(c.payload, c.charset, c.level, 0);
        c.version = symbol ? symbol->version() : 0;
        c.name = "random " + std::to_string(i) + ", version " + std::to_string(c.version);
        corpus.push_back(std::move(c));
    }
    return corpus;
}

std::optional<ReferenceSymbol> referenceSymbol(std::string_view payload, Charset charset, EcLevel level, int mask)
{
    const bool eci = charset == Charset::Utf8 &&
                     std::any_of(payload.begin(), payload.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    std::vector<std::uint8_t> temp(qrcodegen_BUFFER_LEN_MAX);
    std::vector<std::uint8_t> code(qrcodegen_BUFFER_LEN_MAX);
    for (int versionClass = 0; versionClass < kVersionClasses; ++versionClass) {
        const std::vector<Segment> plan = planSegments(payload, charset == Charset::ShiftJis, versionClass);
        std::vector<std::vector<std::uint8_t>> buffers(plan.size() + 1);
        std::vector<qrcodegen_Segment> segments;
        if (eci) {
            buffers.back().resize(qrcodegen_calcSegmentBufferSize(qrcodegen_Mode_ECI, 0));
            segments.push_back(qrcodegen_makeEci(26, buffers.back().data()));
        }
        // A segment longer than any symbol holds, for which libqrcodegen gives no buffer size.
        static constexpr qrcodegen_Mode kModes[] = {qrcodegen_Mode_NUMERIC, qrcodegen_Mode_ALPHANUMERIC,
                                                    qrcodegen_Mode_BYTE, qrcodegen_Mode_KANJI};
        const bool oversized = std::any_of(plan.begin(), plan.end(), [](const Segment& s) {
            const std::size_t characters = s.mode == SegmentMode::Kanji ? s.length / 2 : s.length;
            return qrcodegen_calcSegmentBufferSize(kModes[int(s.mode)], characters) == SIZE_MAX;
        });
        if (oversized)
            continue;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const std::string text(payload.substr(plan[i].begin, plan[i].length));
            std::vector<std::uint8_t>& buffer = buffers[i];
            switch (plan[i].mode) {
            case SegmentMode::Numeric:
                buffer.resize(qrcodegen_calcSegmentBufferSize(qrcodegen_Mode_NUMERIC, text.size()));
                segments.push_back(qrcodegen_makeNumeric(text.c_str(), buffer.data()));
                break;
            case SegmentMode::Alphanumeric:
                buffer.resize(qrcodegen_calcSegmentBufferSize(qrcodegen_Mode_ALPHANUMERIC, text.size()));
                segments.push_back(qrcodegen_makeAlphanumeric(text.c_str(), buffer.data()));
                break;
            case SegmentMode::Byte:
                buffer.resize(std::max<std::size_t>(1, qrcodegen_calcSegmentBufferSize(qrcodegen_Mode_BYTE, text.size())));
                segments.push_back(qrcodegen_makeBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), buffer.data()));
                break;
            case SegmentMode::Kanji:
                segments.push_back(kanjiSegment(text, buffer));
                break;
            }
        }
        const int first = versionClass == 0 ? 1 : lastVersionOfClass(versionClass - 1) + 1;
        if (!qrcodegen_encodeSegmentsAdvanced(segments.data(), segments.size(), toEcc(level), first,
                                              lastVersionOfClass(versionClass), qrcodegen_Mask(mask), false,
                                              temp.data(), code.data()))
            continue;
        ReferenceSymbol symbol;
        symbol.size = qrcodegen_getSize(code.data());
        symbol.dark.resize(std::size_t(symbol.size) * std::size_t(symbol.size));
        for (int y = 0; y < symbol.size; ++y) {
            for (int x = 0; x < symbol.size; ++x)
                symbol.dark[std::size_t(y) * std::size_t(symbol.size) + std::size_t(x)] = qrcodegen_getModule(code.data(), x, y) ? 1 : 0;
        }
        return symbol;
    }
    return std::nullopt;
}

}  // namespace chartd::test
