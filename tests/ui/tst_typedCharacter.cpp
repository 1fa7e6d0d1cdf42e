// The character a key press types, for the main window's key filter: the keyboard translation
// from key, modifiers and the event's text, without a window.
#include "TypedCharacter.h"

#include <QKeyEvent>
#include <QTest>

// Data-driven QtTest case: typedCharacter_data fills named rows, and QtTest runs typedCharacter
// once per row.
class TestTypedCharacter : public QObject {
    Q_OBJECT

private slots:
    void typedCharacter_data();
    void typedCharacter();
};

void TestTypedCharacter::typedCharacter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");  // the event's text
    // The character code TypedCharacter should return; 0 means the press types nothing.
    QTest::addColumn<int>("expected");

    // Modifiers are kept as int to fit the int column, and typedCharacter casts them back to
    // Qt::KeyboardModifiers.
    const int none = Qt::NoModifier;
    const int ctrl = Qt::ControlModifier;
    const int shift = Qt::ShiftModifier;
    const int ctrlAlt = Qt::ControlModifier | Qt::AltModifier;
    QTest::newRow("digit") << int(Qt::Key_7) << none << "7" << int(u'7');
    QTest::newRow("keypad digit") << int(Qt::Key_7) << int(Qt::KeypadModifier) << "7" << int(u'7');
    QTest::newRow("capital letter") << int(Qt::Key_A) << shift << "A" << int(u'A');
    QTest::newRow("beyond Latin-1") << int(Qt::Key_unknown) << none << QString(QChar(0x20AC)) << 0x20AC;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "\b" << 8;
    // Rows with empty text check that the result comes from key and Ctrl alone; for example,
    // Ctrl+Backspace gives 127 and Ctrl+[ gives 27 with no text at all.
    QTest::newRow("Ctrl+Backspace") << int(Qt::Key_Backspace) << ctrl << "" << 127;
    QTest::newRow("Enter") << int(Qt::Key_Return) << none << "\r" << 13;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << shift << "\r" << 13;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << "\r" << 13;
    // Ctrl+Enter expects 10, unlike plain, Shift and keypad Enter, which all expect 13.
    QTest::newRow("Ctrl+Enter") << int(Qt::Key_Return) << ctrl << "" << 10;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << none << "\x1b" << 27;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << "a" << 1;
    QTest::newRow("Ctrl+V as X11 sends it") << int(Qt::Key_V) << ctrl << "\x16" << 22;
    QTest::newRow("Ctrl+V without text") << int(Qt::Key_V) << ctrl << "" << 22;
    // Shift does not change the control code: Ctrl+Shift+Z with text "Z" still expects 26, the
    // same as Ctrl+Z.
    QTest::newRow("Ctrl+Shift+Z") << int(Qt::Key_Z) << (ctrl | shift) << "Z" << 26;
    QTest::newRow("Ctrl+[") << int(Qt::Key_BracketLeft) << ctrl << "" << 27;
    QTest::newRow("Ctrl+\\") << int(Qt::Key_Backslash) << ctrl << "" << 28;
    QTest::newRow("Ctrl+]") << int(Qt::Key_BracketRight) << ctrl << "" << 29;
    QTest::newRow("Ctrl+^") << int(Qt::Key_AsciiCircum) << (ctrl | shift) << "" << 30;
    QTest::newRow("Ctrl+_") << int(Qt::Key_Underscore) << (ctrl | shift) << "" << 31;
    // Ctrl with a digit expects 0 even though the text is "1", while Ctrl+Alt with text "@"
    // expects '@' itself.
    QTest::newRow("Ctrl+digit types nothing") << int(Qt::Key_1) << ctrl << "1" << 0;
    QTest::newRow("AltGr as Ctrl+Alt types its text") << int(Qt::Key_Q) << ctrlAlt << "@" << int(u'@');
    // Tab, Backtab, Delete, arrows and F keys all expect 0, even when the event carries text such
    // as "\t" or "\x7f".
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << "\t" << 0;
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << shift << "" << 0;
    QTest::newRow("Delete as X11 sends it") << int(Qt::Key_Delete) << none << "\x7f" << 0;
    QTest::newRow("left arrow") << int(Qt::Key_Left) << none << "" << 0;
    QTest::newRow("F2") << int(Qt::Key_F2) << none << "" << 0;
}

void TestTypedCharacter::typedCharacter()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, expected);

    // A bare key press with no receiver, so the test needs no window.
    const QKeyEvent press(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    // The result is compared as an int, so int(u'7') matches the code for "7".
    QCOMPARE(int(TypedCharacter(press)), expected);
}

QTEST_MAIN(TestTypedCharacter)

#include "tst_typedCharacter.moc"
