#include "TAboutLabel.h"

#include <QMouseEvent>

TAboutLabel::TAboutLabel(QWidget* parent) : QLabel(parent) {}

void TAboutLabel::mousePressEvent(QMouseEvent* event)
{
    m_click.press(*event);
}

void TAboutLabel::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_click.release(*this, *event))
        emit click(this);
}

void TAboutLabel::enterEvent(QEnterEvent*)
{
    emit mouseEnter(this);
}

void TAboutLabel::leaveEvent(QEvent*)
{
    emit mouseLeave(this);
}
