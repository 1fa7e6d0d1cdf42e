#include "MessageDialogs.h"

#include <QMessageBox>

namespace {

QtMessageDialogs& qtDialogs()
{
    static QtMessageDialogs dialogs;
    return dialogs;
}

MessageDialogs* g_installed = nullptr;

QString& titleStorage()
{
    static QString title;
    return title;
}

QMessageBox::Icon iconFor(MessageKind kind)
{
    switch (kind) {
    case MessageKind::Plain:
        return QMessageBox::NoIcon;
    case MessageKind::Warning:
        return QMessageBox::Warning;
    case MessageKind::Error:
        return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void QtMessageDialogs::show(MessageKind kind, const QString& caption, const QString& text)
{
    QMessageBox box(iconFor(kind), caption, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

MessageDialogs& CurrentMessageDialogs()
{
    return g_installed ? *g_installed : qtDialogs();
}

void InstallMessageDialogs(MessageDialogs* dialogs)
{
    g_installed = dialogs;
}

QString ApplicationTitle()
{
    return titleStorage();
}

void SetApplicationTitle(const QString& title)
{
    titleStorage() = title;
}

void ShowMessage(const QString& text)
{
    CurrentMessageDialogs().show(MessageKind::Plain, ApplicationTitle(), text);
}

void ShowWarning(const QString& text)
{
    CurrentMessageDialogs().show(MessageKind::Warning, QStringLiteral("Warning"), text);
}

void ShowError(const QString& text)
{
    CurrentMessageDialogs().show(MessageKind::Error, ApplicationTitle(), text);
}
