// The one call a program's main makes after its QApplication: the clean end on Ctrl+C and
// SIGTERM, and with --sim-panel the simulator panel beside the program's main window.
#pragma once

class QApplication;

namespace demo {

// The panel opens as the first window without a parent (not a message box) is shown, as a
// window of its own owned by it. Without a simulated card --sim-panel prints one line instead.
void InstallDemoSession(QApplication& app);
// The panel half of it, whatever the arguments: false (and the line) without a simulated card.
bool OpenSimPanelWithFirstWindow(QApplication& app);

}  // namespace demo
