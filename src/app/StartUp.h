#pragma once

class QApplication;

// The application's name, version, organisation and title (the caption of plain message boxes
// and error boxes), and the "Tahoma" font. Call once, before any window is created.
void SetUpApplication(QApplication& application);

// The program: sets up a TApplication, creates the main window Form1 (which generates the first
// picture before it is shown), then the About box AboutBox, owned by Form1 and given to it for its
// About... button; shows Form1 and runs the event loop until it closes. Returns the loop's exit
// code.
int RunProgram(int& argc, char** argv);
