#pragma once

#include <QString>

// Hands addresses to the desktop, which opens them with the user's default handler (a web
// address in the default browser). The program uses the Qt one; unit tests install a recording
// one so that no browser starts.
class Shell {
public:
    virtual ~Shell() = default;

    // Asks the desktop to open address and returns at once, without waiting for a browser.
    // Whether the address could be opened is not reported: a failure shows whatever the desktop
    // itself shows, and nothing of ours.
    virtual void openAddress(const QString& address) = 0;
};

// The desktop's own handler (QDesktopServices).
class QtShell final : public Shell {
public:
    void openAddress(const QString& address) override;
};

// The shell in use: the Qt one unless another was installed.
Shell& CurrentShell();

// Installs shell for every address opened from now on; nullptr restores the Qt one. The caller
// keeps ownership and must keep it alive while installed.
void InstallShell(Shell* shell);
