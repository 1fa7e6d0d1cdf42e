#pragma once

#include <QDialog>
#include <QLabel>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <memory>

namespace Ui {
class TAboutBox;
}

// The program's About box: product name, the maker's logo and two web links (the maker's home
// page and the chart service's documentation page). One instance, AboutBox, is created hidden at
// start-up and shown modally by the main window's About... button.
//
// The link targets are the hint texts (tool tips) of image2, lbl1 and image3, read from the
// clicked control at click time and handed to CurrentShell(). No control in the box shows its
// hint. Escape does not close the box; OK (click, Enter, Space), the title-bar close button and
// the system menu's Close do.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);
    ~TAboutBox() override;

    // Shows the box modally and returns when it is closed: QDialog::Accepted after OK,
    // QDialog::Rejected after the title-bar close or Alt+F4. The first showing is centred on the
    // parent's window (on the screen when there is no parent) and kept on that screen; each later
    // showing is where the box was when it was last closed, wherever the parent is now. OK has
    // the keyboard focus each time.
    int showModalBox();

    // Link handlers. Sender is the clicked control: an image (TAboutImage) for the image
    // handlers, a label for lbl1Click; any other kind of Sender is ignored.
    void lbl1Click(QObject* Sender);
    void image2Click(QObject* Sender);
    void image3Click(QObject* Sender);

    // Hand pointer on entering a link control, the arrow again on leaving it. Each handler sets
    // the cursor of its own control; Sender is not used.
    void lbl1MouseEnter(QObject* Sender);
    void lbl1MouseLeave(QObject* Sender);
    void image2MouseEnter(QObject* Sender);
    void image2MouseLeave(QObject* Sender);
    void image3MouseEnter(QObject* Sender);
    void image3MouseLeave(QObject* Sender);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void placeForShowing();

    std::unique_ptr<Ui::TAboutBox> ui;
    bool m_placed = false;
    QPoint m_lastPosition;
};

// The About box of the running program; created at start-up, null before.
extern TAboutBox* AboutBox;

// Tells a click (the left button pressed, then released over the same control) from other
// presses, for the About box's link controls.
class ClickTracker {
public:
    void press(const QMouseEvent& event);
    // True when this release completes a click on control.
    bool release(const QWidget& control, const QMouseEvent& event);

private:
    bool m_pressed = false;
};

// An image control: shows its picture scaled to fit the control while keeping the picture's
// proportions, placed by alignment (centred by default). Reports clicks (left button pressed and
// released over it) and the mouse entering and leaving it.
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

// A label that reports clicks and the mouse entering and leaving it, like TAboutImage.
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
