#pragma once

#include "TPngImage.h"

#include <QImage>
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

    // Empties the area and repaints.
    void clear();

    // Where the picture is painted, in this widget's coordinates: centred, possibly reaching
    // past the edges. Empty when there is no picture.
    QRect pictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TPngImage m_picture;
    QImage m_image;
};
