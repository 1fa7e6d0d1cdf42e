// The About box and the program's pictures, on Qt's offscreen platform at 96 dpi.
#include "RecordingServices.h"

#include "ABOUT.h"
#include "StoredPictures.h"
#include "TAboutImage.h"

#include <QApplication>
#include <QEnterEvent>
#include <QFile>
#include <QHelpEvent>
#include <QImageReader>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <functional>

namespace {

const QString kHomePage = QStringLiteral("http://tallowick.github.io/glyphon/");
const QString kChartDocs = QStringLiteral("https://tallowick.github.io/glyphon/chart-api.html");

// Shows box modally and runs whileOpen once the box is the active window; then, if the box is
// still open, closes it through its window frame (as the title-bar button does). Returns
// showModalBox()'s result; opened tells whether whileOpen ran.
int runModal(TAboutBox& box, const std::function<void()>& whileOpen, bool* opened = nullptr)
{
    QTimer::singleShot(0, &box, [&] {
        // The offscreen platform leaves activation of a dialog to the caller, as a window
        // manager would do it on a desktop.
        box.activateWindow();
        const bool active = QTest::qWaitFor([&] { return box.isActiveWindow(); });
        if (opened)
            *opened = active;
        if (active)
            whileOpen();
        if (box.isVisible())
            box.close();
    });
    return box.showModalBox();
}

template <typename T>
T* control(const TAboutBox& box, const char* name)
{
    return box.findChild<T*>(QString::fromLatin1(name));
}

// The smallest rectangle holding every pixel that differs from background.
QRect paintedArea(const QImage& image, QColor background)
{
    QRect area;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const int diff = qAbs(c.red() - background.red()) + qAbs(c.green() - background.green()) +
                             qAbs(c.blue() - background.blue());
            if (diff > 12)
                area = area.united(QRect(x, y, 1, 1));
        }
    }
    return area;
}

}  // namespace

class TestAboutBox : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowFrameCaptionAndFont();
    void controlPlacement_data();
    void controlPlacement();
    void panelCaptions_data();
    void panelCaptions();
    void linkLabelLooksLikeALink();
    void okIsDefaultAndFocusedEachTime();
    void keys_data();
    void keys();
    void titleBarCloseCloses();
    void firstCentredOnMainWindowThenWhereLeft();
    void linksOpenTheirAddressesAndBoxStaysOpen_data();
    void linksOpenTheirAddressesAndBoxStaysOpen();
    void linkTargetIsReadAtClickTime_data();
    void linkTargetIsReadAtClickTime();
    void linkHandlersIgnoreOtherKindsOfSender();
    void cursorOnEnterAndLeave_data();
    void cursorOnEnterAndLeave();
    void hintsNeverShowAsTooltips();
    void logosScaledToFitKeepingProportions_data();
    void logosScaledToFitKeepingProportions();
    void pictures_data();
    void pictures();
    void storedPicturesAreTheirFiles_data();
    void storedPicturesAreTheirFiles();

private:
    QWidget* m_mainWindow = nullptr;
    TAboutBox* m_box = nullptr;
};

void TestAboutBox::init()
{
    m_mainWindow = new QWidget;
    m_mainWindow->setWindowTitle(QStringLiteral("Glyphon 1.0"));
    m_mainWindow->resize(560, 344);
    m_mainWindow->move(120, 90);
    m_mainWindow->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_mainWindow));
    m_box = new TAboutBox(m_mainWindow);
}

void TestAboutBox::cleanup()
{
    delete m_mainWindow;  // owns the box
    m_mainWindow = nullptr;
    m_box = nullptr;
}

void TestAboutBox::windowFrameCaptionAndFont()
{
    QCOMPARE(m_box->windowTitle(), QStringLiteral("About Glyphon 1.0"));
    QCOMPARE(m_box->size(), QSize(309, 291));
    QCOMPARE(m_box->minimumSize(), QSize(309, 291));
    QCOMPARE(m_box->maximumSize(), QSize(309, 291));

    const Qt::WindowFlags flags = m_box->windowFlags();
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(m_box->windowType(), Qt::Dialog);

    QCOMPARE(m_box->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(m_box->font().pointSize(), 8);
}

void TestAboutBox::controlPlacement_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry");

    // The four panels stack top to bottom over the 309 x 291 client area; a panel's bevel takes
    // one pixel, a control placed with margins keeps three more.
    QTest::newRow("pnl1") << "pnl1" << "AboutBox" << QRect(0, 0, 309, 27);
    QTest::newRow("pnl2") << "pnl2" << "AboutBox" << QRect(0, 27, 309, 30);
    QTest::newRow("pnl3") << "pnl3" << "AboutBox" << QRect(0, 57, 309, 169);
    QTest::newRow("pnl4") << "pnl4" << "AboutBox" << QRect(0, 226, 309, 65);
    QTest::newRow("image2") << "image2" << "pnl3" << QRect(4, 4, 301, 161);
    QTest::newRow("lbl1") << "lbl1" << "pnl4" << QRect(4, 4, 301, 13);
    QTest::newRow("image3") << "image3" << "pnl4" << QRect(1, 44, 103, 19);
    QTest::newRow("btn1") << "btn1" << "pnl4" << QRect(116, 32, 75, 26);
}

void TestAboutBox::controlPlacement()
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);

    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box));
    const QWidget* widget = m_box->findChild<QWidget*>(name);
    QVERIFY(widget);
    QCOMPARE(widget->parentWidget()->objectName(), parent);
    QCOMPARE(widget->geometry(), geometry);
}

void TestAboutBox::panelCaptions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("bold");

    QTest::newRow("pnl1") << "pnl1" << "Glyphon 1.0" << true;
    QTest::newRow("pnl2") << "pnl2" << "QR Codes Generator" << false;
    QTest::newRow("pnl3") << "pnl3" << QString() << false;
    QTest::newRow("pnl4") << "pnl4" << QString() << false;
}

void TestAboutBox::panelCaptions()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(bool, bold);

    const QFrame* panel = m_box->findChild<QFrame*>(name);
    QVERIFY(panel);
    QCOMPARE(panel->frameShape(), QFrame::Panel);
    QCOMPARE(panel->frameShadow(), QFrame::Raised);
    QCOMPARE(panel->lineWidth(), 1);

    const auto* captioned = qobject_cast<const QLabel*>(panel);
    QCOMPARE(captioned ? captioned->text() : QString(), caption);
    if (captioned) {
        QCOMPARE(captioned->alignment(), Qt::AlignCenter);
        QCOMPARE(captioned->font().bold(), bold);
        QCOMPARE(captioned->font().family(), QStringLiteral("Tahoma"));
        QCOMPARE(captioned->font().pointSize(), 8);
    }
}

void TestAboutBox::linkLabelLooksLikeALink()
{
    const QLabel* lbl1 = control<QLabel>(*m_box, "lbl1");
    QVERIFY(lbl1);
    QCOMPARE(lbl1->text(), QStringLiteral("By Tallowick 2012"));
    QCOMPARE(lbl1->palette().color(QPalette::Active, QPalette::WindowText), QColor(0, 0, 255));
    QCOMPARE(lbl1->palette().color(QPalette::Inactive, QPalette::WindowText), QColor(0, 0, 255));
    QVERIFY(lbl1->font().underline());
    QCOMPARE(lbl1->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(lbl1->font().pointSize(), 8);
    QVERIFY(lbl1->alignment().testFlag(Qt::AlignHCenter));
    QVERIFY(lbl1->alignment().testFlag(Qt::AlignTop));
}

void TestAboutBox::okIsDefaultAndFocusedEachTime()
{
    auto* btn1 = control<QPushButton>(*m_box, "btn1");
    QVERIFY(btn1);
    QCOMPARE(btn1->text(), QStringLiteral("OK"));
    QVERIFY(!btn1->icon().isNull());
    QVERIFY(btn1->isDefault());

    for (int showing = 1; showing <= 2; ++showing) {
        QWidget* focused = nullptr;
        bool opened = false;
        runModal(*m_box, [&] { focused = QApplication::focusWidget(); }, &opened);
        QVERIFY2(opened, qPrintable(QStringLiteral("showing %1").arg(showing)));
        QCOMPARE(focused, btn1);
        // Between showings the focus elsewhere must not carry over into the box.
        m_mainWindow->setFocus();
    }
}

void TestAboutBox::keys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("closes");

    QTest::newRow("Return closes as OK") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    QTest::newRow("keypad Enter closes as OK") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("Space presses OK") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
    QTest::newRow("Escape does nothing") << int(Qt::Key_Escape) << Qt::KeyboardModifiers() << false;
}

void TestAboutBox::keys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, closes);

    bool openAfterKey = false;
    bool opened = false;
    const int result = runModal(*m_box, [&] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
        openAfterKey = m_box->isVisible();
    }, &opened);

    QVERIFY(opened);
    QCOMPARE(openAfterKey, !closes);
    // A box the key left open was closed by its window frame afterwards.
    QCOMPARE(result, closes ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

void TestAboutBox::titleBarCloseCloses()
{
    bool opened = false;
    const int result = runModal(*m_box, [] {}, &opened);
    QVERIFY(opened);
    QCOMPARE(result, int(QDialog::Rejected));
    QVERIFY(!m_box->isVisible());
}

void TestAboutBox::firstCentredOnMainWindowThenWhereLeft()
{
    QRect first;
    runModal(*m_box, [&] {
        first = m_box->frameGeometry();
        // The user drags the box elsewhere before closing it.
        m_box->move(30, 40);
    });
    const QRect main = m_mainWindow->frameGeometry();
    QVERIFY2(qAbs(first.center().x() - main.center().x()) <= 1 &&
                 qAbs(first.center().y() - main.center().y()) <= 1,
             qPrintable(QStringLiteral("box centre %1,%2, main window centre %3,%4")
                            .arg(first.center().x()).arg(first.center().y())
                            .arg(main.center().x()).arg(main.center().y())));

    m_mainWindow->move(200, 160);
    QPoint second;
    runModal(*m_box, [&] { second = m_box->frameGeometry().topLeft(); });
    QCOMPARE(second, QPoint(30, 40));
}

void TestAboutBox::linksOpenTheirAddressesAndBoxStaysOpen_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("address");

    QTest::newRow("maker's logo") << "image2" << kHomePage;
    QTest::newRow("maker's name") << "lbl1" << kHomePage;
    QTest::newRow("chart service's logo") << "image3" << kChartDocs;
}

void TestAboutBox::linksOpenTheirAddressesAndBoxStaysOpen()
{
    QFETCH(QString, name);
    QFETCH(QString, address);

    RecordingShell shell;
    bool openAfterClick = false;
    bool opened = false;
    runModal(*m_box, [&] {
        QWidget* link = m_box->findChild<QWidget*>(name);
        QVERIFY(link);
        QTest::mouseClick(link, Qt::LeftButton);
        openAfterClick = m_box->isVisible();
    }, &opened);

    QVERIFY(opened);
    QCOMPARE(shell.addresses, QStringList{address});
    QVERIFY(openAfterClick);
}

void TestAboutBox::linkTargetIsReadAtClickTime_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("image2") << "image2";
    QTest::newRow("lbl1") << "lbl1";
    QTest::newRow("image3") << "image3";
}

void TestAboutBox::linkTargetIsReadAtClickTime()
{
    QFETCH(QString, name);

    RecordingShell shell;
    QWidget* link = m_box->findChild<QWidget*>(name);
    QVERIFY(link);
    const QString elsewhere = QStringLiteral("https://example.org/") + name;
    link->setToolTip(elsewhere);
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box));

    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(shell.addresses, QStringList{elsewhere});

    // Pressed on the control but released outside it is no click; nor is a right click.
    QTest::mousePress(link, Qt::LeftButton);
    QTest::mouseRelease(link, Qt::LeftButton, {}, QPoint(link->width() + 10, 2));
    QTest::mouseClick(link, Qt::RightButton);
    QCOMPARE(shell.addresses.size(), 1);
}

void TestAboutBox::linkHandlersIgnoreOtherKindsOfSender()
{
    RecordingShell shell;
    auto* lbl1 = control<QLabel>(*m_box, "lbl1");
    auto* image2 = control<TAboutImage>(*m_box, "image2");
    auto* btn1 = control<QPushButton>(*m_box, "btn1");
    QVERIFY(lbl1 && image2 && btn1);

    m_box->image2Click(lbl1);
    m_box->image3Click(btn1);
    m_box->lbl1Click(image2);
    m_box->lbl1Click(nullptr);
    QCOMPARE(shell.addresses, QStringList());

    m_box->image3Click(image2);  // any image: the target is the Sender's own hint
    QCOMPARE(shell.addresses, QStringList{kHomePage});
}

void TestAboutBox::cursorOnEnterAndLeave_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("image2") << "image2";
    QTest::newRow("lbl1") << "lbl1";
    QTest::newRow("image3") << "image3";
}

void TestAboutBox::cursorOnEnterAndLeave()
{
    QFETCH(QString, name);

    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box));
    QWidget* link = m_box->findChild<QWidget*>(name);
    QVERIFY(link);
    QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);

    const QPointF inside(5, 5);
    QEnterEvent enter(inside, link->mapTo(m_box, inside), link->mapToGlobal(inside));
    QApplication::sendEvent(link, &enter);
    QCOMPARE(link->cursor().shape(), Qt::PointingHandCursor);

    // Only the entered control changes.
    for (const char* other : {"image2", "lbl1", "image3"}) {
        if (name != QLatin1String(other))
            QCOMPARE(m_box->findChild<QWidget*>(QLatin1String(other))->cursor().shape(), Qt::ArrowCursor);
    }

    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(link, &leave);
    QCOMPARE(link->cursor().shape(), Qt::ArrowCursor);
}

void TestAboutBox::hintsNeverShowAsTooltips()
{
    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box));
    for (const char* name : {"image2", "lbl1", "image3"}) {
        QWidget* link = m_box->findChild<QWidget*>(QLatin1String(name));
        QVERIFY(link);
        QVERIFY2(!link->toolTip().isEmpty(), name);
        const QPoint at(3, 3);
        QHelpEvent help(QEvent::ToolTip, at, link->mapToGlobal(at));
        QApplication::sendEvent(link, &help);
        QVERIFY2(!QToolTip::isVisible(), name);
    }
}

void TestAboutBox::logosScaledToFitKeepingProportions_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("picture");

    // 338 x 265 into 301 x 161: the height limits, 205 x 161, centred.
    QTest::newRow("maker's logo, centred") << "image2" << QRect(48, 0, 205, 161);
    // 101 x 18 into 103 x 19: the width limits, 103 x 18, at the top left.
    QTest::newRow("chart service's logo, top left") << "image3" << QRect(0, 0, 103, 18);
}

void TestAboutBox::logosScaledToFitKeepingProportions()
{
    QFETCH(QString, name);
    QFETCH(QRect, picture);

    m_box->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_box));
    QWidget* image = m_box->findChild<QWidget*>(name);
    QVERIFY(image);
    // Both logos have a white ground, which stands out against the window's own colour.
    const QColor window = m_box->palette().color(QPalette::Window);
    QVERIFY(qGray(window.rgb()) < 250);
    const QRect painted = paintedArea(image->grab().toImage(), window);
    QVERIFY2(qAbs(painted.left() - picture.left()) <= 1 && qAbs(painted.top() - picture.top()) <= 1 &&
                 qAbs(painted.width() - picture.width()) <= 1 &&
                 qAbs(painted.height() - picture.height()) <= 1,
             qPrintable(QStringLiteral("painted %1,%2 %3x%4").arg(painted.left()).arg(painted.top())
                            .arg(painted.width()).arg(painted.height())));
}

void TestAboutBox::pictures_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QSize>("size");
    // PNG colour type from the file's header: 6 for RGBA, 2 for RGB; -1 for a GIF.
    QTest::addColumn<int>("pngColourType");

    QTest::newRow("application icon") << ":/icons/glyphon.png" << QByteArray("png") << QSize(48, 48) << 6;
    for (const char* glyph : {"generate", "save", "clear", "exit", "about", "copy"}) {
        QTest::addRow("%s glyph", glyph) << QStringLiteral(":/glyphs/%1.png").arg(QLatin1String(glyph))
                                          << QByteArray("png") << QSize(32, 32) << 6;
    }
    QTest::newRow("OK glyph") << ":/about/ok.png" << QByteArray("png") << QSize(16, 16) << 6;
    QTest::newRow("maker's logo") << ":/about/maker-logo.png" << QByteArray("png") << QSize(338, 265) << 2;
    QTest::newRow("chart service's logo") << ":/about/chart-logo.gif" << QByteArray("gif") << QSize(101, 18) << -1;
}

void TestAboutBox::pictures()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, format);
    QFETCH(QSize, size);
    QFETCH(int, pngColourType);

    QFile file(path);
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
    const QByteArray bytes = file.readAll();
    if (pngColourType >= 0) {
        // Signature, IHDR length and type, width, height, then bit depth and colour type.
        QVERIFY(bytes.size() > 26);
        QCOMPARE(bytes.mid(12, 4), QByteArray("IHDR"));
        QCOMPARE(int(quint8(bytes[24])), 8);
        QCOMPARE(int(quint8(bytes[25])), pngColourType);
    } else {
        QVERIFY(bytes.startsWith("GIF89a") || bytes.startsWith("GIF87a"));
    }

    QImageReader reader(path);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), size);
    const QImage image = reader.read();
    QVERIFY2(!image.isNull(), qPrintable(reader.errorString()));
    QCOMPARE(image.size(), size);
    if (pngColourType == 6) {
        // The alpha channel is used: the corners around a glyph are see-through.
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QVERIFY(qAlpha(image.pixel(size.width() / 2, size.height() / 2)) > 0);
    }
}

void TestAboutBox::storedPicturesAreTheirFiles_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("application icon") << ":/icons/glyphon.png";
    for (const char* glyph : {"generate", "save", "clear", "exit", "about", "copy"})
        QTest::addRow("%s glyph", glyph) << QStringLiteral(":/glyphs/%1.png").arg(QLatin1String(glyph));
    QTest::newRow("OK glyph") << ":/about/ok.png";
}

void TestAboutBox::storedPicturesAreTheirFiles()
{
    QFETCH(QString, path);
    const QImage file = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY2(!file.isNull(), qPrintable(path));
    const QImage stored = StoredPicture(path);
    QCOMPARE(stored.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(stored.size(), file.size());
    QVERIFY(stored == file);
    const QIcon icon = StoredIcon(path);
    QCOMPARE(icon.availableSizes(), QList<QSize>{file.size()});
    QVERIFY(icon.pixmap(file.size()).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) == file);

    // Nothing else is stored.
    QVERIFY(StoredPicture(path + QLatin1Char('x')).isNull());
    QVERIFY(StoredIcon(QStringLiteral(":/about/maker-logo.png")).isNull());
}

QTEST_MAIN(TestAboutBox)
#include "tst_about.moc"
