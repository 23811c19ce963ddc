// Controls, timers and exchange of a form view or dialog.
#include "ui/control_host.h"

#include <QEvent>
#include <QPushButton>
#include <QTimer>

#include "ui/data_exchange.h"
#include "ui/dialog_units.h"

namespace ui {

namespace {

// Calls a handler on the watched widget's focus-out events.
class CFocusOutFilter : public QObject {
 public:
  CFocusOutFilter(QObject* parent, std::function<void()> handler) : QObject(parent), handler_(std::move(handler)) {}
  // The handler runs before the widget handles the event. QObject's own eventFilter returns false,
  // so the event still reaches the widget.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::FocusOut) handler_();
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> handler_;
};

}  // namespace

CControlHost::~CControlHost() {
  // A filter that went with its control reads as null here, and deleting null does nothing.
  for (const QPointer<QObject>& f : focusFilters_) delete f.data();
  for (auto& [id, t] : timers_) delete t;
}

// A reused id makes later lookups find the new widget, while the earlier one stays a child of the
// window.
QWidget* CControlHost::AddControl(int id, QWidget* widget, int x, int y, int cx, int cy) {
  widget->setParent(window_);
  widget->setObjectName(QStringLiteral("ctl%1").arg(id));
  widget->setGeometry(DluRect(x, y, cx, cy));
  if (auto* b = qobject_cast<QPushButton*>(widget)) b->setAutoDefault(false);
  controls_[id] = widget;
  return widget;
}

QWidget* CControlHost::ControlWidget(int id) const {
  const auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CControlHost::SetTimer(int id, int intervalMs) {
  // For a new id this inserts a null entry, and the reference lets the new timer be stored
  // straight into the map.
  QTimer*& t = timers_[id];
  if (!t) {
    // A child of the window: destroying the window stops its timers with it.
    t = new QTimer(window_);
    // Connected once per id, when the timer is made, so a restart does not make OnTimer run twice
    // per expiry.
    QObject::connect(t, &QTimer::timeout, window_, [this, id] { OnTimer(id); });
  }
  t->start(intervalMs);
}

// The stopped timer stays in the map: TimerActive(id) turns false, Timer(id) still returns it, and
// SetTimer can start it again.
void CControlHost::KillTimer(int id) {
  if (QTimer* t = Timer(id)) t->stop();
}

bool CControlHost::TimerActive(int id) const {
  QTimer* t = Timer(id);
  return t && t->isActive();
}

QTimer* CControlHost::Timer(int id) const {
  const auto it = timers_.find(id);
  return it == timers_.end() ? nullptr : it->second;
}

bool CControlHost::TickTimer(int id) {
  if (!TimerActive(id)) return false;
  OnTimer(id);
  return true;
}

bool CControlHost::UpdateData(bool saveAndValidate) {
  if (exchanging_) return false;
  exchanging_ = true;
  // The failure flag lives in dx, so each exchange starts without the failure of the one before.
  CDataExchange dx(*this, saveAndValidate);
  DoDataExchange(dx);
  exchanging_ = false;
  return !dx.Failed();
}

void CControlHost::OnKillFocus(int id, std::function<void()> handler) {
  QWidget* w = ControlWidget(id);
  if (!w) return;
  // The control owns the filter. A second call for the same id adds another one, and both handlers
  // then run.
  auto* filter = new CFocusOutFilter(w, std::move(handler));
  w->installEventFilter(filter);
  focusFilters_.push_back(filter);
}

}  // namespace ui
