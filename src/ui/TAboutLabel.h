#pragma once

#include "ClickTracker.h"

#include <QLabel>

class QEnterEvent;
class QEvent;
class QMouseEvent;

// A label of the About box that reports clicks (left button pressed and released over it) and
// the mouse entering and leaving it, each with itself as Sender, like TAboutImage.
class TAboutLabel : public QLabel {
    Q_OBJECT

public:
    explicit TAboutLabel(QWidget* parent = nullptr);

signals:
    void click(QObject* Sender);
    void mouseEnter(QObject* Sender);
    void mouseLeave(QObject* Sender);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    ClickTracker m_click;
};
