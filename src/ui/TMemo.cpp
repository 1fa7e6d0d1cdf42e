#include "TMemo.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextOption>

namespace {

constexpr char16_t kParagraphSeparator = 0x2029;
constexpr char16_t kLineSeparator = 0x2028;

bool isLineBreak(QChar c)
{
    return c == QLatin1Char('\n') || c == QChar(kParagraphSeparator) || c == QChar(kLineSeparator);
}

// Counted length: every line break is two characters in the text the program reads.
qsizetype countedLength(const QString& text)
{
    qsizetype length = 0;
    for (const QChar c : text)
        length += isLineBreak(c) ? 2 : 1;
    return length;
}

QString withNewlines(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    text.replace(QChar(kParagraphSeparator), QLatin1Char('\n'));
    text.replace(QChar(kLineSeparator), QLatin1Char('\n'));
    return text;
}

bool isEnter(const QKeyEvent& event)
{
    return (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter)
        && !(event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
}

}  // namespace

TMemo::TMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

QString TMemo::text() const
{
    QString text = document()->toRawText();
    text.replace(QChar(kParagraphSeparator), QStringLiteral("\r\n"));
    text.replace(QChar(kLineSeparator), QStringLiteral("\r\n"));
    return text;
}

void TMemo::setText(const QString& text)
{
    setPlainText(withNewlines(text));
}

int TMemo::textLength() const
{
    return static_cast<int>(countedLength(document()->toRawText()));
}

qsizetype TMemo::fittingLength(const QString& insertion) const
{
    const qsizetype selected = countedLength(textCursor().selectedText());
    qsizetype room = m_maxLength - (textLength() - selected);
    qsizetype count = 0;
    while (count < insertion.size()) {
        const QChar c = insertion.at(count);
        const qsizetype step = (c.isHighSurrogate() && count + 1 < insertion.size()) ? 2 : 1;
        const qsizetype cost = isLineBreak(c) ? 2 : step;
        if (cost > room)
            break;
        room -= cost;
        count += step;
    }
    return count;
}

void TMemo::keyPressEvent(QKeyEvent* event)
{
    if (isEnter(*event)) {
        // Shift+Enter too starts a new line, never a soft line break inside a line.
        if (fittingLength(QStringLiteral("\n")) == 1) {
            textCursor().insertBlock();
            ensureCursorVisible();
        }
        event->accept();
        return;
    }
    const QString typed = event->text();
    const bool typesText = !typed.isEmpty() && typed.at(0).isPrint()
        && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    if (typesText && fittingLength(typed) < typed.size()) {
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TMemo::inputMethodEvent(QInputMethodEvent* event)
{
    const QString commit = withNewlines(event->commitString());
    const qsizetype fits = fittingLength(commit);
    if (fits == commit.size()) {
        QPlainTextEdit::inputMethodEvent(event);
        return;
    }
    QInputMethodEvent cut(event->preeditString(), event->attributes());
    cut.setCommitString(commit.left(fits), event->replacementStart(), event->replacementLength());
    QPlainTextEdit::inputMethodEvent(&cut);
}

bool TMemo::canInsertFromMimeData(const QMimeData* source) const
{
    return source->hasText();
}

void TMemo::insertFromMimeData(const QMimeData* source)
{
    if (!source->hasText())
        return;
    const QString text = withNewlines(source->text());
    const QString fitting = text.left(fittingLength(text));
    QTextCursor cursor = textCursor();
    cursor.insertText(fitting);
    setTextCursor(cursor);
    ensureCursorVisible();
}
