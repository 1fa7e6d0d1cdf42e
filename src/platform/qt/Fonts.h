#pragma once

// Makes the "Tahoma" family available to the application when the system's font configuration
// has none but a Tahoma file is installed where Wine keeps its fonts. Returns whether "Tahoma"
// is available afterwards; without it Qt substitutes a similar family, quietly.
bool EnsureTahoma();

// Reads the system's font configuration (fontconfig's configuration files and font caches), as
// the first text laid out otherwise does. Call it from any thread, also before the application
// object exists: a start-up that has other work to do meanwhile then finds it done. Does nothing
// where Qt's font database is not fontconfig's.
void PrepareFonts();
