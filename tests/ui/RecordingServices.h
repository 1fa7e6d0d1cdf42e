#pragma once

#include "Clipboard.h"
#include "MessageDialogs.h"
#include "Shell.h"

#include <QApplication>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

// Records every message box instead of showing it, and whether any top-level window was
// visible at that moment.
class RecordingDialogs final : public MessageDialogs {
public:
    struct Shown {
        MessageKind kind;
        QString caption;
        QString text;
        bool anyWindowVisible;
    };

    RecordingDialogs() { InstallMessageDialogs(this); }
    ~RecordingDialogs() override { InstallMessageDialogs(nullptr); }
    RecordingDialogs(const RecordingDialogs&) = delete;
    RecordingDialogs& operator=(const RecordingDialogs&) = delete;

    void show(MessageKind kind, const QString& caption, const QString& text) override
    {
        bool visible = false;
        for (const QWidget* window : QApplication::topLevelWidgets())
            visible = visible || window->isVisible();
        shown.append({kind, caption, text, visible});
        if (onShow)
            onShow();
    }

    QList<Shown> shown;
    std::function<void()> onShow;
};

// Records every picture put on the clipboard.
class RecordingClipboard final : public Clipboard {
public:
    RecordingClipboard() { InstallClipboard(this); }
    ~RecordingClipboard() override { InstallClipboard(nullptr); }
    RecordingClipboard(const RecordingClipboard&) = delete;
    RecordingClipboard& operator=(const RecordingClipboard&) = delete;

    void setImage(const QImage& image) override { images.append(image); }

    QList<QImage> images;
};

// Records every address handed to the shell instead of opening a browser.
class RecordingShell final : public Shell {
public:
    RecordingShell() { InstallShell(this); }
    ~RecordingShell() override { InstallShell(nullptr); }
    RecordingShell(const RecordingShell&) = delete;
    RecordingShell& operator=(const RecordingShell&) = delete;

    void openAddress(const QString& address) override { addresses.append(address); }

    QStringList addresses;
};
