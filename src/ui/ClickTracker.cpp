#include "ClickTracker.h"

#include <QMouseEvent>
#include <QWidget>

#include <utility>

void ClickTracker::press(const QMouseEvent& event)
{
    m_pressed = event.button() == Qt::LeftButton;
}

bool ClickTracker::release(const QWidget& control, const QMouseEvent& event)
{
    const bool wasPressed = std::exchange(m_pressed, false);
    return wasPressed && event.button() == Qt::LeftButton && control.rect().contains(event.position().toPoint());
}
