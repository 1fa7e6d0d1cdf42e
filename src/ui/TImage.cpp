#include "TImage.h"

#include "PictureImage.h"

#include <QMargins>
#include <QPainter>
#include <QPalette>

namespace {

// Keeps the words off the area's edges.
constexpr QMargins kTextMargins{8, 8, 8, 8};

}  // namespace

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
    setEmptyText(QString());
    update();
}

void TImage::clear()
{
    m_picture = TPngImage();
    m_image = QImage();
    setEmptyText(QString());
    update();
}

void TImage::setEmptyText(const QString& text)
{
    if (text == m_emptyText)
        return;
    m_emptyText = text;
    setAccessibleDescription(text);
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
    QPainter painter(this);
    if (!m_image.isNull()) {
        painter.drawImage(pictureRect().topLeft(), m_image);
        return;
    }
    if (m_emptyText.isEmpty())
        return;
    painter.setPen(palette().color(QPalette::PlaceholderText));
    painter.drawText(rect().marginsRemoved(kTextMargins), Qt::AlignCenter | Qt::TextWordWrap, m_emptyText);
}
