#include "TAboutImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

TAboutImage::TAboutImage(QWidget* parent) : QWidget(parent) {}

QPixmap TAboutImage::picture() const
{
    if (!m_pictureRead) {
        m_pictureRead = true;
        m_picture = QPixmap(m_pictureFile);
    }
    return m_picture;
}

void TAboutImage::setPicture(const QPixmap& picture)
{
    m_pictureFile.clear();
    m_picture = picture;
    m_pictureRead = true;
    update();
}

void TAboutImage::setPictureFile(const QString& file)
{
    m_pictureFile = file;
    m_picture = QPixmap();
    m_pictureRead = file.isEmpty();
    update();
}

void TAboutImage::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void TAboutImage::paintEvent(QPaintEvent*)
{
    const QPixmap shownPicture = picture();
    if (shownPicture.isNull())
        return;
    const QSize shown = shownPicture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target = QStyle::alignedRect(layoutDirection(), m_alignment, shown, rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, shownPicture);
}

void TAboutImage::mousePressEvent(QMouseEvent* event)
{
    m_click.press(*event);
}

void TAboutImage::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_click.release(*this, *event))
        emit click(this);
}

void TAboutImage::enterEvent(QEnterEvent*)
{
    emit mouseEnter(this);
}

void TAboutImage::leaveEvent(QEvent*)
{
    emit mouseLeave(this);
}
