// The component's C table. The library's threads reach the window only through a handle guarded
// by our own mutex and a pipe that wakes the GUI thread; all Qt work stays on the GUI thread.
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include <QApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include "card/error_window_api.h"
#include "errorwindow/error_window_widget.h"

namespace {

constexpr char kWindowTitle[] = "SaveWindow";

// Shared by the library (until destroy) and the GUI thread (until the window goes); the last of
// the two frees it.
struct ErrorWindowHandle {
  std::mutex lock;
  std::condition_variable savesDone;
  void (*save)(void*) = nullptr;  // null once the library let go
  void* context = nullptr;
  int savesRunning = 0;
  bool showPending = false;
  bool libraryGone = false;
  bool tearingDown = false;  // GUI thread began to take the window down
  bool windowGone = false;   // it has: the pipe is closed
  int wake[2] = {-1, -1};  // written by any thread, read by the GUI thread
  // GUI thread only.
  QPointer<CErrorWindowWidget> widget;
  QSocketNotifier* notifier = nullptr;
};

std::mutex theHandlesLock;
std::set<ErrorWindowHandle*> theHandles;  // windows still on screen, for the end of the application
bool thePostRoutineAdded = false;

void Wake(ErrorWindowHandle* h) {
  const char byte = 1;
  // A full pipe already wakes the GUI thread; nothing more is needed.
  [[maybe_unused]] const ssize_t n = write(h->wake[1], &byte, 1);
}

// GUI thread: the window and its wake-up go; frees the handle when the library let go already.
// The pipe closes last, under the lock, so other threads write to it only while it is open.
void TearDown(ErrorWindowHandle* h) {
  {
    std::lock_guard g(h->lock);
    if (h->tearingDown) return;
    h->tearingDown = true;
  }
  {
    std::lock_guard g(theHandlesLock);
    theHandles.erase(h);
  }
  delete h->notifier;
  h->notifier = nullptr;
  if (h->widget) {
    h->widget->DestroyWindow();
    delete h->widget.data();
  }
  bool freeIt = false;
  {
    std::lock_guard g(h->lock);
    close(h->wake[0]);
    close(h->wake[1]);
    h->windowGone = true;
    freeIt = h->libraryGone;
  }
  if (freeIt) delete h;
}

void TearDownAll() {
  std::set<ErrorWindowHandle*> all;
  {
    std::lock_guard g(theHandlesLock);
    all = theHandles;
  }
  for (ErrorWindowHandle* h : all) TearDown(h);
}

// GUI thread: what the other threads asked for.
void Drain(ErrorWindowHandle* h) {
  char buf[64];
  while (read(h->wake[0], buf, sizeof buf) > 0) {
  }
  bool show = false, gone = false;
  {
    std::lock_guard g(h->lock);
    show = h->showPending;
    h->showPending = false;
    gone = h->libraryGone;
  }
  if (gone) return TearDown(h);
  if (show && h->widget) h->widget->ShowWithoutActivation();
}

// GUI thread: Save runs the library's writer without our lock held (the writer takes the
// recorder's lock, under which the library calls show).
void RunSave(ErrorWindowHandle* h) {
  void (*save)(void*) = nullptr;
  void* context = nullptr;
  {
    std::lock_guard g(h->lock);
    if (!h->save) return;
    save = h->save;
    context = h->context;
    ++h->savesRunning;
  }
  save(context);
  std::lock_guard g(h->lock);
  --h->savesRunning;
  h->savesDone.notify_all();
}

void* Create(void (*save)(void*), void* context, const char** why) {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  if (!app) {
    *why = "the program has no QApplication";
    return nullptr;
  }
  if (QThread::currentThread() != app->thread()) {
    *why = "not called on the QApplication's thread";
    return nullptr;
  }
  auto* h = new ErrorWindowHandle;
  if (pipe2(h->wake, O_NONBLOCK | O_CLOEXEC) != 0) {
    *why = "no pipe for the GUI thread";
    delete h;
    return nullptr;
  }
  h->save = save;
  h->context = context;
  h->widget = new CErrorWindowWidget(QString::fromUtf8(kWindowTitle), [h] { RunSave(h); });
  h->notifier = new QSocketNotifier(h->wake[0], QSocketNotifier::Read);
  QObject::connect(h->notifier, &QSocketNotifier::activated, [h] { Drain(h); });
  QObject::connect(app, &QCoreApplication::aboutToQuit, h->notifier, [h] { TearDown(h); });
  {
    std::lock_guard g(theHandlesLock);
    theHandles.insert(h);
    if (!thePostRoutineAdded) {
      // An application destroyed without quitting its loop: the windows go with it.
      qAddPostRoutine(&TearDownAll);
      thePostRoutineAdded = true;
    }
  }
  return h;
}

void Show(void* window) {
  auto* h = static_cast<ErrorWindowHandle*>(window);
  std::lock_guard g(h->lock);
  if (h->windowGone || h->libraryGone) return;
  h->showPending = true;
  Wake(h);
}

void Destroy(void* window) {
  auto* h = static_cast<ErrorWindowHandle*>(window);
  std::unique_lock g(h->lock);
  h->save = nullptr;
  h->libraryGone = true;
  h->savesDone.wait(g, [h] { return h->savesRunning == 0; });
  if (h->windowGone) {
    g.unlock();
    delete h;
    return;
  }
  Wake(h);
}

const KvtErrorWindowApi theApi{KVT_ERROR_WINDOW_API_VERSION, &Create, &Show, &Destroy};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KvtErrorWindowApi* kvt_error_window_api(void) {
  return &theApi;
}
