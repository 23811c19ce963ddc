// Ctrl+C and SIGTERM end a program as its own exit does: the event loops quit, main returns and
// the library unloads (axes stopped, error record and trace written).
#pragma once

#include <QObject>

class QSocketNotifier;
class QTimer;

namespace demo {

class CCleanEnd : public QObject {
  Q_OBJECT
 public:
  // Catches SIGINT and SIGTERM from now on. The handler only writes a byte into a pipe; the
  // notifier here reads it on the GUI thread and exits every event loop. A second signal, while
  // the end runs, ends the process at once.
  explicit CCleanEnd(QObject* parent = nullptr);
  ~CCleanEnd() override;
  CCleanEnd(const CCleanEnd&) = delete;
  CCleanEnd& operator=(const CCleanEnd&) = delete;

  // The signal that asked for the end (0: none yet).
  static int EndSignal();

 private:
  void OnWake();
  QSocketNotifier* notifier_ = nullptr;
  QTimer* again_ = nullptr;
};

}  // namespace demo
