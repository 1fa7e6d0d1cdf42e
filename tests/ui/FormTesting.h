#pragma once

#include "QrDecode.h"
#include "TImage.h"

#include <QImage>
#include <QString>
#include <QTest>
#include <QWidget>

#include <cstdint>
#include <vector>

// The named control of a window, or null.
template <typename T>
T* child(QWidget& form, const char* name)
{
    return form.findChild<T*>(QString::fromLatin1(name));
}

// What ZXing-cpp reads in a picture.
inline glyphon::test::DecodedQr decodeImage(const QImage& picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < image.height(); ++y)
        pixels.insert(pixels.end(), image.constScanLine(y), image.constScanLine(y) + image.width() * 4);
    return glyphon::test::decodeQr(pixels.data(), image.width(), image.height(), 4);
}

// What ZXing-cpp reads in the window's picture area.
inline glyphon::test::DecodedQr decodeShown(QWidget& form)
{
    return decodeImage(child<TImage>(form, "image2")->image());
}

// Shows the window and waits until it is active.
inline bool showActive(QWidget& form)
{
    form.show();
    form.activateWindow();
    return QTest::qWaitForWindowActive(&form);
}
