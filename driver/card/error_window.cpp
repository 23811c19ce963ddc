// Loading and driving the error-window component.
#include "card/error_window.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace {

constexpr char kComponentName[] = "libkvterrwin.so";
constexpr char kQtWidgetsName[] = "libQt6Widgets.so.6";

std::mutex thePathLock;
std::string thePathOverride;

// The folder of the object (the shared library, or a program linking the objects) holding us.
std::string OwnFolder() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&OwnFolder), &info) || !info.dli_fname) return ".";
  const std::string path = info.dli_fname;
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

}  // namespace

std::string CErrorWindow::ComponentPath() {
  {
    std::lock_guard g(thePathLock);
    if (!thePathOverride.empty()) return thePathOverride;
  }
  return OwnFolder() + "/" + kComponentName;
}

void CErrorWindow::SetComponentPath(const std::string& path) {
  std::lock_guard g(thePathLock);
  thePathOverride = path;
}

CErrorWindow::CErrorWindow(CErrorWindow&& other) noexcept : api_(other.api_), handle_(other.handle_) {
  other.api_ = nullptr;
  other.handle_ = nullptr;
}

CErrorWindow& CErrorWindow::operator=(CErrorWindow&& other) noexcept {
  std::swap(api_, other.api_);
  std::swap(handle_, other.handle_);
  return *this;
}

bool CErrorWindow::Create(void (*save)(void*), void* context, std::string* why) {
  if (handle_) return true;
  // Only into a program that is a Qt Widgets program already: loading Qt ourselves would start
  // a second toolkit in a program that has none.
  void* qt = dlopen(kQtWidgetsName, RTLD_LAZY | RTLD_NOLOAD);
  if (!qt) {
    *why = "the program has no Qt Widgets";
    return false;
  }
  dlclose(qt);
  const std::string path = ComponentPath();
  // Never unloaded: a window may outlive the library's use of it until the GUI thread ends it.
  void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!lib) {
    const char* e = dlerror();
    *why = std::string("cannot load ") + path + (e ? std::string(": ") + e : "");
    return false;
  }
  auto entry = reinterpret_cast<KvtErrorWindowEntry>(dlsym(lib, KVT_ERROR_WINDOW_ENTRY));
  const KvtErrorWindowApi* api = entry ? entry() : nullptr;
  if (!api || api->version != KVT_ERROR_WINDOW_API_VERSION) {
    *why = path + " is not the error-window component of this library";
    return false;
  }
  const char* reason = nullptr;
  void* handle = api->create(save, context, &reason);
  if (!handle) {
    *why = reason ? reason : "the window cannot be created";
    return false;
  }
  api_ = api;
  handle_ = handle;
  return true;
}

void CErrorWindow::Show() {
  if (handle_) api_->show(handle_);
}

void CErrorWindow::Close() {
  if (!handle_) return;
  void* h = handle_;
  handle_ = nullptr;
  api_->destroy(h);
}
