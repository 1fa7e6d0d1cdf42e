#include "Shell.h"

#include <QDesktopServices>
#include <QUrl>

namespace {

QtShell& qtShell()
{
    static QtShell shell;
    return shell;
}

Shell* g_installed = nullptr;

}  // namespace

void QtShell::openAddress(const QString& address)
{
    QDesktopServices::openUrl(QUrl(address));
}

Shell& CurrentShell()
{
    return g_installed ? *g_installed : qtShell();
}

void InstallShell(Shell* shell)
{
    g_installed = shell;
}
