#pragma once

#include <QMargins>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <memory>

class QFileDialog;
class QLineEdit;
class QMenu;
class QPushButton;
class QScrollArea;
class TAboutBox;

namespace Ui {
class TForm1;
}

// The main window: the text box, the option fields, the picture area and the command buttons.
// Creating it runs Generate once, so the first chart request ends before it is first shown.
// Messages go through CurrentMessageDialogs(), copies through CurrentClipboard().
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // The smallest outer size, frame included; the smallest client size follows from the frame
    // the platform reports.
    static constexpr QSize kMinimumOuterSize{576, 378};

    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // Generate: reads the fields, asks the chart service for the QR picture and shows it.
    // Reports a field that is not a number, a refusal in which the service gave its reason, or
    // any other response that is not a PNG in a plain box; when nothing at all arrived, the
    // picture area says why in a line of its own. Returns when the request has ended;
    // meanwhile the window stays painted, shows the wait cursor after a moment, and keeps the
    // user's keys and clicks for afterwards. When the program is told to quit meanwhile, the
    // request is called off and nothing is shown.
    //
    // This and the other commands below, called while a request runs (an accessibility tool
    // pressing a button), run after it has ended, in the order called.
    void btn1Click();

    // The key filter of the width, height and margin fields: lets backspace and the digits
    // through; any other typed character gets the "Invalid key" box and key becomes 0, which
    // discards it.
    void edt1KeyPress(QLineEdit* sender, char16_t& key);

    // Save: writes the displayed picture as a PNG file at a path chosen in dlgSave1.
    void btn2Click();

    // Clear: empties the text and the picture area and resets every option.
    void btn3Click();

    // Copy: puts the displayed picture on the clipboard.
    void CopyQRCode1Click();

    // The creation event: runs Generate once.
    void FormCreate();

    // Exit: closes the window through the ordinary close path.
    void btn4Click();

    // About...: shows the About box given to setAboutBox() modally and returns when it is
    // closed; does nothing when the window has none.
    void btn5Click();

    // The About box that About... shows; null for none. The window does not take ownership
    // (start-up makes the window the box's parent) and forgets a box that is destroyed.
    void setAboutBox(TAboutBox* box);

    // The save dialog, kept for the window's life. Built when first needed (the first Save),
    // since building it, with its view of the file system, would double the program's start-up.
    QFileDialog* saveDialog();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // True when a request runs and command was kept to run after it.
    bool deferredWhileBusy(void (TForm1::*command)());
    QMargins frameMargins() const;
    // The largest client size the window's screen has room for; invalid without a screen.
    QSize availableClientSize() const;
    // Puts the contents into a scroll area (on) or back into the window itself (off).
    void setScrolling(bool on);
    void updateMinimumSize();
    void placeOnDesktop();
    void image2ContextPopup(const QPoint& position);
    void presetSavePath(const QString& path);
    void dlgSave1Close();
    bool filterKey(QLineEdit* field, QKeyEvent& event);
    bool pressOnEnter(QPushButton* button, const QKeyEvent& event);

    std::unique_ptr<Ui::TForm1> ui;
    QFileDialog* dlgSave1 = nullptr;
    QMenu* pm1 = nullptr;
    QScrollArea* m_scroller = nullptr;
    QPointer<TAboutBox> m_aboutBox;
    QSize m_creationSize;
    bool m_shownBefore = false;
    bool m_framePlaced = false;
    bool m_deactivatedBefore = false;
};
