// What each dialog program's main() does: the QApplication with the programs' set-up, then the
// application object's modal run of the main dialog.
#pragma once

class CDemoApp;

int RunDemoProgram(int argc, char** argv, const char* name, CDemoApp& app);
