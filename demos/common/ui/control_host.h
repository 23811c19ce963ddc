// The part a form view and a dialog share: controls by id placed in dialog units, timers by id,
// data exchange and kill-focus handlers.
#pragma once

#include <functional>
#include <map>
#include <vector>

#include <QPointer>
#include <QWidget>

class QTimer;

namespace ui {

class CDataExchange;

class CControlHost {
 public:
  explicit CControlHost(QWidget* window) : window_(window) {}
  // Runs before the window's own destructor: the timers and focus handlers that call back into
  // the host go first, so none runs on a half-destroyed host.
  virtual ~CControlHost();
  CControlHost(const CControlHost&) = delete;
  CControlHost& operator=(const CControlHost&) = delete;

  // Places the widget (now a child of the window) at the dialog-unit rectangle; its objectName
  // becomes "ctl<id>". Push buttons lose autoDefault, so Enter presses only the default button.
  QWidget* AddControl(int id, QWidget* widget, int x, int y, int cx, int cy);
  QWidget* ControlWidget(int id) const;
  template <class T>
  T* Control(int id) const {
    return qobject_cast<T*>(ControlWidget(id));
  }
  QWidget* Window() const { return window_; }

  // A repeating timer; OnTimer(id) runs on each expiry. Setting an id again restarts it.
  void SetTimer(int id, int intervalMs);
  void KillTimer(int id);
  bool TimerActive(int id) const;
  QTimer* Timer(int id) const;
  // Runs one expiry of a set timer now (tests tick timers by hand); false when it is not set.
  bool TickTimer(int id);

  // Exchange with every control of DoDataExchange; false when a control did not read, or when an
  // exchange is already running (a focus change during its message starts none).
  bool UpdateData(bool saveAndValidate = true);
  bool Exchanging() const { return exchanging_; }

  // Runs handler whenever the control loses the keyboard focus.
  void OnKillFocus(int id, std::function<void()> handler);

 protected:
  virtual void OnTimer(int id) {}
  virtual void DoDataExchange(CDataExchange& dx) {}

 private:
  QWidget* window_;
  std::map<int, QWidget*> controls_;
  std::map<int, QTimer*> timers_;
  std::vector<QPointer<QObject>> focusFilters_;  // children of their controls
  bool exchanging_ = false;
};

}  // namespace ui
