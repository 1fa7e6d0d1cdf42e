#pragma once

#include <QIcon>
#include <QImage>
#include <QStringView>

// The program's glyphs and icons, decoded from their picture files when the program was built, so
// that showing them decodes nothing: reading the PNG files at start-up, through Qt's image
// readers, costs more than drawing the window. A picture is named by its resource path
// (":/glyphs/generate.png"); the files stay in the resources, and are what is stored.

// The stored picture of that name as a read-only premultiplied ARGB32 image over the stored
// pixels, valid for the program's life; a null image for a name that is not stored.
QImage StoredPicture(QStringView name);

// The stored picture as an icon of its own size; a null icon for a name that is not stored.
QIcon StoredIcon(QStringView name);
