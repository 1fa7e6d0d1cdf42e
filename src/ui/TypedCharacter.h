#pragma once

class QKeyEvent;

// The character a key press types, as the system's keyboard translation gives it: the typed
// text's first UTF-16 unit; 8 for Backspace and 127 for Ctrl+Backspace; 13 for Enter and 10 for
// Ctrl+Enter; 27 for Escape; the control characters 1 to 26 for Ctrl with a letter (with or
// without Shift) and 27 to 31 for Ctrl with [ \ ] ^ _. Ctrl together with Alt (AltGr on many
// layouts) types what the text says. 0 when the key types nothing (arrows, Delete, Home, End,
// function keys, Ctrl with any other key) or moves the focus (Tab, Shift+Tab).
//
// Worked out from the key and its modifiers rather than the event's text alone, since Qt fills
// the text differently per platform: X11 sends Ctrl+V with the text "\x16", other sources send
// "v" with Control.
char16_t TypedCharacter(const QKeyEvent& event);
