#pragma once

// Makes the "Tahoma" family available to the application when the system's font configuration
// has none but a Tahoma file is installed where Wine keeps its fonts. Returns whether "Tahoma"
// is available afterwards; without it Qt substitutes a similar family, quietly.
bool EnsureTahoma();
