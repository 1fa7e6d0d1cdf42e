#include "StoredPictures.h"

#include "StoredPictureTable.h"

#include <QPixmap>

QImage StoredPicture(QStringView name)
{
    for (std::size_t i = 0; i < kStoredPictureCount; ++i) {
        const StoredPictureEntry& entry = kStoredPictures[i];
        if (name == QStringView(entry.name)) {
            return QImage(reinterpret_cast<const uchar*>(entry.pixels), entry.width, entry.height,
                          static_cast<qsizetype>(entry.width) * 4, QImage::Format_ARGB32_Premultiplied);
        }
    }
    return QImage();
}

QIcon StoredIcon(QStringView name)
{
    const QImage picture = StoredPicture(name);
    return picture.isNull() ? QIcon() : QIcon(QPixmap::fromImage(picture));
}
