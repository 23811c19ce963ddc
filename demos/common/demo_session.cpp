// A program's session aids: clean end and the simulator panel.
#include "demo_session.h"

#include <algorithm>
#include <cstdio>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include "clean_end.h"
#include "sim_panel.h"

namespace demo {
namespace {

constexpr int kPanelGapPixels = 8;

// Waits for the program's main window to be shown, then opens the panel beside it.
class CPanelOpener : public QObject {
 public:
  explicit CPanelOpener(QObject* parent) : QObject(parent) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || window->parentWidget() || qobject_cast<QMessageBox*>(window)) return false;
    qApp->removeEventFilter(this);
    auto* panel = new CSimPanel(window);
    panel->adjustSize();
    QPoint at = window->frameGeometry().topRight() + QPoint(kPanelGapPixels, 0);
    if (const QScreen* screen = window->screen()) {
      const QRect room = screen->availableGeometry();  // a maximised window leaves none beside it
      at.setX(std::min(at.x(), room.right() - panel->frameGeometry().width()));
      at.setY(std::max(at.y(), room.top()));
    }
    panel->move(at);
    panel->show();
    deleteLater();
    return false;
  }
};

}  // namespace

void InstallDemoSession(QApplication& app) {
  new CCleanEnd(&app);
  if (QApplication::arguments().contains(QStringLiteral("--sim-panel"))) OpenSimPanelWithFirstWindow(app);
}

bool OpenSimPanelWithFirstWindow(QApplication& app) {
  if (!SimPanelAvailable()) {
    std::fprintf(stderr, "--sim-panel: no simulated card (KVT6430_SIM sets one up), so no panel\n");
    return false;
  }
  app.installEventFilter(new CPanelOpener(&app));
  return true;
}

}  // namespace demo
