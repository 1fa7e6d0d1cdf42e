#pragma once

#include <QPlainTextEdit>

class QInputMethodEvent;
class QKeyEvent;
class QMimeData;

// The multi-line text box. Its text holds at most maxLength() characters, a line break counting
// as two (carriage return and line feed); typing past the limit is refused and pasted or dropped
// text is cut to fit. Long lines wrap at the box's edge, anywhere when a word is too long, without
// adding line breaks to the text. No scroll bars. Enter (with or without Shift) starts a new line;
// Tab moves the focus on.
class TMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    static constexpr int kDefaultMaxLength = 800;

    explicit TMemo(QWidget* parent = nullptr);

    // The whole text with CR LF between lines and nothing added at the end.
    QString text() const;

    // Replaces the text; CR LF, a lone CR and a lone LF each start a new line. Not limited by
    // maxLength().
    void setText(const QString& text);

    // Length of text(): characters, a line break counting as two.
    int textLength() const;

    int maxLength() const noexcept { return m_maxLength; }
    void setMaxLength(int maxLength) noexcept { m_maxLength = maxLength; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    // How many characters of insertion (line breaks as "\n") fit in place of the selection.
    qsizetype fittingLength(const QString& insertion) const;

    int m_maxLength = kDefaultMaxLength;
};
