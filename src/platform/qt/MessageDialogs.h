#pragma once

#include <QString>

// The kinds of message box the program shows. Each has one OK button and is modal.
enum class MessageKind {
    Plain,    // no icon
    Warning,  // warning icon
    Error,    // error icon
};

// Shows modal message boxes. The program uses the Qt one; unit tests install a recording one so
// that no box blocks them.
class MessageDialogs {
public:
    virtual ~MessageDialogs() = default;

    // Shows text in a box of that kind captioned caption, centred on the screen, and returns
    // when the user has closed it.
    virtual void show(MessageKind kind, const QString& caption, const QString& text) = 0;
};

// The real boxes (QMessageBox, no parent, so they centre on the screen).
class QtMessageDialogs final : public MessageDialogs {
public:
    void show(MessageKind kind, const QString& caption, const QString& text) override;
};

// The boxes in use: the Qt ones unless others were installed.
MessageDialogs& CurrentMessageDialogs();

// Installs dialogs for every box shown from now on; nullptr restores the Qt ones. The caller
// keeps ownership and must keep them alive while installed.
void InstallMessageDialogs(MessageDialogs* dialogs);

// The application title: the caption of plain message boxes and of error boxes. Empty until set.
QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

// A plain box (no icon) captioned with the application title.
void ShowMessage(const QString& text);

// A warning box captioned "Warning".
void ShowWarning(const QString& text);

// An error box captioned with the application title.
void ShowError(const QString& text);
