#include "Fonts.h"

#include <QFile>
#include <QFontDatabase>
#include <QString>
#include <QStringList>

#ifdef GLYPHON_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace {

// Debian's fonts-wine installs Wine's own Tahoma here, outside fontconfig's search path.
const char* const kTahomaFiles[] = {
    "/usr/share/wine/fonts/tahoma.ttf",
    "/usr/share/wine/fonts/tahomabd.ttf",
};

bool hasTahoma()
{
    return QFontDatabase::families().contains(QStringLiteral("Tahoma"), Qt::CaseInsensitive);
}

}  // namespace

bool EnsureTahoma()
{
    if (hasTahoma())
        return true;
    for (const char* file : kTahomaFiles) {
        const QString path = QString::fromUtf8(file);
        if (QFile::exists(path))
            QFontDatabase::addApplicationFont(path);
    }
    return hasTahoma();
}

void PrepareFonts()
{
#ifdef GLYPHON_HAVE_FONTCONFIG
    // Qt's font database starts with the same call; fontconfig keeps one configuration for the
    // process, and a second call finds it read.
    FcInit();
#endif
}
