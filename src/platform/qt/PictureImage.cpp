#include "PictureImage.h"

#include "TPngImage.h"

#include <cstring>
#include <vector>

QImage ToQImage(const TPngImage& picture)
{
    if (picture.Empty())
        return {};
    QImage image(picture.Width(), picture.Height(), QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    const auto rowBytes = static_cast<std::size_t>(picture.Width()) * 4;
    const std::uint8_t* source = picture.Pixels().data();
    for (int y = 0; y < picture.Height(); ++y)
        std::memcpy(image.scanLine(y), source + static_cast<std::size_t>(y) * rowBytes, rowBytes);
    return image;
}

TPngImage FromQImage(const QImage& image)
{
    TPngImage picture;
    if (image.isNull())
        return picture;
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    const auto rowBytes = static_cast<std::size_t>(rgba.width()) * 4;
    std::vector<std::uint8_t> pixels(rowBytes * static_cast<std::size_t>(rgba.height()));
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(pixels.data() + static_cast<std::size_t>(y) * rowBytes, rgba.constScanLine(y), rowBytes);
    picture.Assign(rgba.width(), rgba.height(), std::move(pixels));
    return picture;
}
