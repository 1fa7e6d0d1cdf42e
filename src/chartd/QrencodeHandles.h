#pragma once

// Owning handles for libqrencode's objects, and the one libqrencode function chartd uses that
// the library's header leaves out.

#include <qrencode.h>

#include <memory>

// libqrencode exports this one (its own tools use it) but leaves it out of qrencode.h: it encodes
// with the given mask instead of trying all eight with QRcode_encodeInput's evaluation, which
// alone takes twice as long as drawing the rest of a chart. QrMasking picks the mask instead.
// Returns null and sets errno on failure, as QRcode_encodeInput does.
extern "C" QRcode* QRcode_encodeMask(QRinput* input, int mask);

namespace chartd {

struct QrInputFree {
    void operator()(QRinput* input) const noexcept { QRinput_free(input); }
};
struct QrCodeFree {
    void operator()(QRcode* code) const noexcept { QRcode_free(code); }
};
using QrInputPtr = std::unique_ptr<QRinput, QrInputFree>;
using QrCodePtr = std::unique_ptr<QRcode, QrCodeFree>;

}  // namespace chartd
