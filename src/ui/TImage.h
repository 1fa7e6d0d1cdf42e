#pragma once

#include "TPngImage.h"

#include <QImage>
#include <QString>
#include <QWidget>

// The picture area: holds no picture or one, and paints it centred at its own size, never
// scaled; a picture larger than the area is cut at the edges. Takes no keyboard focus.
class TImage : public QWidget {
    Q_OBJECT

public:
    explicit TImage(QWidget* parent = nullptr);

    // Whether the area holds a picture.
    bool hasPicture() const noexcept { return !m_picture.Empty(); }

    // The picture held; empty when there is none.
    const TPngImage& picture() const noexcept { return m_picture; }

    // The picture held as a QImage of the same size; null when there is none.
    const QImage& image() const noexcept { return m_image; }

    // Holds a copy of picture (an empty one empties the area) and repaints.
    void setPicture(const TPngImage& picture);

    // Empties the area, without a word, and repaints.
    void clear();

    // A line that says why the area is empty, shown inside it while it holds no picture:
    // centred, wrapped at the area's edges, in the widget's font and the palette's placeholder
    // colour. It is the area's accessible description too. The next setPicture or clear takes
    // it away; an empty text shows nothing.
    void setEmptyText(const QString& text);
    const QString& emptyText() const noexcept { return m_emptyText; }

    // Where the picture is painted, in this widget's coordinates: centred, possibly reaching
    // past the edges. Empty when there is no picture.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPngImage m_picture;
    QImage m_image;
    QString m_emptyText;
};
