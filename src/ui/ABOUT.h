#pragma once

#include <QDialog>
#include <QPoint>

#include <memory>

class QEvent;
class QHideEvent;
class QKeyEvent;
class QShowEvent;
class QWidget;

namespace Ui {
class TAboutBox;
}

// The program's About box: product name, the maker's logo and two web links (the maker's home
// page and the chart service's documentation page). One instance, the object named AboutBox, is
// created hidden at start-up, owned by the main window, and shown modally by its About... button.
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
