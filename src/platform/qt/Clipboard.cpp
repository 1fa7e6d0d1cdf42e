#include "Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

namespace {

Clipboard* g_installed = nullptr;

}  // namespace

void QtClipboard::setImage(const QImage& image)
{
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
}

Clipboard& CurrentClipboard()
{
    static QtClipboard qtClipboard;
    return g_installed ? *g_installed : qtClipboard;
}

void InstallClipboard(Clipboard* clipboard)
{
    g_installed = clipboard;
}
