#pragma once

#include <QImage>

class TPngImage;

// A deep copy of picture as a QImage in straight-alpha RGBA (QImage::Format_RGBA8888), of the
// same width and height. An empty picture gives a null QImage.
QImage ToQImage(const TPngImage& picture);

// A deep copy of image as a picture of the same width and height, converted to straight-alpha
// RGBA first when needed. A null image gives an empty picture.
TPngImage FromQImage(const QImage& image);
