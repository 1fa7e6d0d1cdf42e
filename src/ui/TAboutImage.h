#pragma once

#include "ClickTracker.h"

#include <QPixmap>
#include <QWidget>

class QEnterEvent;
class QEvent;
class QMouseEvent;
class QPaintEvent;

// An image control of the About box: shows its picture scaled to fit the control while keeping
// the picture's proportions, placed by alignment (centred by default). Reports clicks (left
// button pressed and released over it) and the mouse entering and leaving it, each with itself
// as Sender.
class TAboutImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPixmap picture READ picture WRITE setPicture)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    explicit TAboutImage(QWidget* parent = nullptr);

    QPixmap picture() const { return m_picture; }
    void setPicture(const QPixmap& picture);

    Qt::Alignment alignment() const { return m_alignment; }
    void setAlignment(Qt::Alignment alignment);

signals:
    void click(QObject* Sender);
    void mouseEnter(QObject* Sender);
    void mouseLeave(QObject* Sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QPixmap m_picture;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    ClickTracker m_click;
};
