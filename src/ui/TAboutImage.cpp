#include "TAboutImage.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

TAboutImage::TAboutImage(QWidget* parent) : QWidget(parent) {}

void TAboutImage::setPicture(const QPixmap& picture)
{
    m_picture = picture;
    update();
}

void TAboutImage::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void TAboutImage::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    const QSize shown = m_picture.size().scaled(size(), Qt::KeepAspectRatio);
    const QRect target = QStyle::alignedRect(layoutDirection(), m_alignment, shown, rect());
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(target, m_picture);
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
