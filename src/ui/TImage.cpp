#include "TImage.h"

#include "PictureImage.h"

#include <QPainter>

TImage::TImage(QWidget* parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::NoFocus);
}

void TImage::setPicture(const TPngImage& picture)
{
    QImage image = ToQImage(picture);
    m_picture = picture;
    m_image = std::move(image);
    update();
}

void TImage::clear()
{
    m_picture = TPngImage();
    m_image = QImage();
    update();
}

QRect TImage::pictureRect() const
{
    if (m_image.isNull())
        return {};
    // Truncating division, so a picture wider than the area overhangs both sides alike.
    const int left = (width() - m_image.width()) / 2;
    const int top = (height() - m_image.height()) / 2;
    return QRect(left, top, m_image.width(), m_image.height());
}

void TImage::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(pictureRect().topLeft(), m_image);
}
