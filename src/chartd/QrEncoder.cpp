/*
 * Encodes payload bytes into a QR symbol by planning mode segments, handing them to libqrencode
 * and then choosing the mask. Each version class is tried in turn: segments are planned with that
 * class's count-field widths, an input is built (with a UTF-8 ECI header when needed), and the
 * input is encoded with mask 0 to find the smallest version that fits. The first result whose
 * version lies inside its own class is accepted; its modules are then scored by chooseMask and
 * rebuilt by remask. Library failures become std::bad_alloc or std::runtime_error according to
 * errno, and a payload too large for any class becomes BadRequest.
 */
#include "QrEncoder.h"

#include "BadRequest.h"
#include "QrMasking.h"
#include "QrSegments.h"
#include "QrencodeHandles.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace chartd {
namespace {

constexpr unsigned kEciUtf8 = 26;

QRecLevel toQrLevel(EcLevel level)
{
    switch (level) {
    case EcLevel::L: return QR_ECLEVEL_L;
    case EcLevel::M: return QR_ECLEVEL_M;
    case EcLevel::Q: return QR_ECLEVEL_Q;
    case EcLevel::H: return QR_ECLEVEL_H;
    }
    // Reached only for values outside the enumerators, which fall back to the lowest level.
    return QR_ECLEVEL_L;
}

QRencodeMode toQrMode(SegmentMode mode)
{
    switch (mode) {
    case SegmentMode::Numeric: return QR_MODE_NUM;
    case SegmentMode::Alphanumeric: return QR_MODE_AN;
    case SegmentMode::Byte: return QR_MODE_8;
    case SegmentMode::Kanji: return QR_MODE_KANJI;
    }
    return QR_MODE_8;
}

[[noreturn]] void throwFromErrno(const char* step)
{
    if (errno == ENOMEM)
        throw std::bad_alloc();
    throw std::runtime_error(std::string("QR encoding failed while ") + step);
}

QrInputPtr buildInput(std::string_view payload, const std::vector<Segment>& segments, bool eci, QRecLevel level)
{
    // Version 0 lets the library pick the smallest version that holds the data.
    QrInputPtr input(QRinput_new2(0, level));
    if (!input)
        throwFromErrno("starting the data");
    if (eci && QRinput_appendECIheader(input.get(), kEciUtf8) != 0)
        throwFromErrno("adding the ECI designator");
    for (const Segment& segment : segments) {
        // Segments index into the payload by byte offset and length, so the bytes pass through
        // unchanged, NUL included.
        const auto* data = reinterpret_cast<const unsigned char*>(payload.data() + segment.begin);
        if (QRinput_append(input.get(), toQrMode(segment.mode), int(segment.length), data) != 0)
            throwFromErrno("adding a segment");
    }
    return input;
}

// The smallest symbol for the input with the given mask; nothing when version 40 is too small.
QrCodePtr encodeWithMask(QRinput* input, int mask)
{
    // errno is cleared first so that a stale value is not read as the cause; ERANGE means the data
    // does not fit version 40, and that case returns an empty pointer instead of throwing.
    errno = 0;
    QrCodePtr code(QRcode_encodeMask(input, mask));
    if (!code && errno != ERANGE)
        throwFromErrno("building the symbol");
    return code;
}

}  // namespace

QrSymbol::QrSymbol(int version, int size, std::vector<std::uint8_t> modules)
    : m_version(version), m_size(size), m_modules(std::move(modules))
{
}

QrSymbol encodeQr(std::string_view payload, Charset charset, EcLevel level)
{
    const bool eci = charset == Charset::Utf8 &&
                     std::any_of(payload.begin(), payload.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    const bool shiftJis = charset == Charset::ShiftJis;

    // The best split depends on the width of the count fields, which depends on the version; try
    // the classes from small to large and keep the first symbol that lands in its own class.
    for (int versionClass = 0; versionClass < kVersionClasses; ++versionClass) {
        const QrInputPtr input = buildInput(payload, planSegments(payload, shiftJis, versionClass), eci, toQrLevel(level));
        QrCodePtr code = encodeWithMask(input.get(), 0);
        // A version past the class's last one means the plan assumed count fields too short for
        // that version, so the next class is planned again.
        if (!code || code->version > lastVersionOfClass(versionClass))
            continue;
        // Mask 0 only served to fix the version; the chosen mask and the level's format are
        // applied by remask.
        const int mask = chooseMask(code->data, code->version, code->width);
        return QrSymbol(code->version, code->width, remask(code->data, code->version, code->width, mask, level));
    }
    // Byte-mode capacity of a version 40 symbol, by level.
    static constexpr int kLargestByteCapacity[] = {2953, 2331, 1663, 1273};
    throw BadRequest("text too long for any QR symbol at level " + std::string(levelName(level)) + " (at most " +
                     std::to_string(kLargestByteCapacity[int(level)]) + " bytes of 8-bit data)");
}

}  // namespace chartd
