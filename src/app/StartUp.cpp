#include "StartUp.h"
#include "StartUpWork.h"

#include "ChartRequest.h"
#include "Fonts.h"
#include "GlyphonVersion.h"
#include "Internet.h"
#include "MessageDialogs.h"
#include "ABOUT.h"
#include "TApplication.h"
#include "frmMain.h"

#include <QGuiApplication>
#include <QString>

#include <cstdlib>
#include <iostream>

void SetUpApplication(QApplication& application)
{
    application.setApplicationName(QString::fromUtf8(kProductName));
    application.setApplicationVersion(QString::fromUtf8(kProductVersion));
    application.setOrganizationName(QString::fromUtf8(kCompanyName));
    // Lets desktops match the program's windows to its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.tallowick.glyphon"));
    // Not the display name: on X11 Qt appends that to every window caption, and the title
    // belongs only to message boxes.
    SetApplicationTitle(QStringLiteral("QR Codes Generator"));
    EnsureTahoma();
}

int RunProgram(int& argc, char** argv)
{
    StartUpWork work(InternetSetUpIsThreadSafe(), &PrepareInternet, &PrepareFonts);
    // Both readers look the environment up, which must not change under them. Qt takes the
    // desktop's start-up notice (DESKTOP_STARTUP_ID) out of it while it creates the application
    // object; when there is one, they start once that is done.
    const bool environmentChanges = std::getenv("DESKTOP_STARTUP_ID") != nullptr;
    if (!environmentChanges)
        work.start();
    TApplication application(argc, argv);
    if (environmentChanges)
        work.start();
    work.applicationCreated();
    // Text is laid out from the Tahoma check on; reading the configuration twice at once would
    // only make both wait longer.
    work.waitForFonts();
    SetUpApplication(application);
    // Read once, before the main window asks for its first picture.
    ApplyChartServiceOverride(std::getenv("GLYPHON_CHART_URL"), std::cerr);

    TForm1 form;
    // Owned by the main window, hidden until About... is clicked.
    form.setAboutBox(new TAboutBox(&form));

    form.show();
    // Without a window manager (a bare X server) nothing else would give it the keyboard.
    form.activateWindow();
    return TApplication::exec();
}
