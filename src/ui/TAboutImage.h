#pragma once

#include "ClickTracker.h"

#include <QPixmap>
#include <QString>
#include <QWidget>

class QEnterEvent;
class QEvent;
class QMouseEvent;
class QPaintEvent;

// An image control of the About box: shows its picture scaled to fit the control while keeping
// the picture's proportions, placed by alignment (centred by default). Reports clicks (left
// button pressed and released over it) and the mouse entering and leaving it, each with itself
// as Sender.
//
// The picture is either set directly or named by a file (a resource path such as
// ":/about/maker-logo.png"), which is read when the picture is first needed: when the control is
// first painted or picture() is first asked. So a box that is built at start-up and may never be
// shown decodes no logo.
class TAboutImage : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QPixmap picture READ picture WRITE setPicture)
    Q_PROPERTY(QString pictureFile READ pictureFile WRITE setPictureFile)
    Q_PROPERTY(Qt::Alignment alignment READ alignment WRITE setAlignment)

public:
    explicit TAboutImage(QWidget* parent = nullptr);

    // The picture shown; reads the picture file first when one is named and not read yet. Null
    // when there is none or the file cannot be read.
    QPixmap picture() const;
    // Shows picture; forgets any picture file.
    void setPicture(const QPixmap& picture);

    // The file the picture is read from; empty when the picture was set directly.
    QString pictureFile() const { return m_pictureFile; }
    // Names the file to show, read when first needed; an empty name shows nothing.
    void setPictureFile(const QString& file);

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
    QString m_pictureFile;
    mutable QPixmap m_picture;
    mutable bool m_pictureRead = true;
    Qt::Alignment m_alignment = Qt::AlignCenter;
    ClickTracker m_click;
};
