// The library's side of the error window: loads the Qt component on demand and drives it through
// its C table. Nothing here calls Qt.
#pragma once

#include <string>

#include "card/error_window_api.h"

class CErrorWindow {
 public:
  CErrorWindow() = default;
  CErrorWindow(const CErrorWindow&) = delete;
  CErrorWindow& operator=(const CErrorWindow&) = delete;
  // Moving hands the window over; the source is left without one.
  CErrorWindow(CErrorWindow&& other) noexcept;
  CErrorWindow& operator=(CErrorWindow&& other) noexcept;

  // Creates the hidden window when the program has Qt Widgets loaded, a QApplication and this is
  // its thread. False otherwise, with the reason in *why.
  bool Create(void (*save)(void*), void* context, std::string* why);
  bool Exists() const { return handle_ != nullptr; }
  // Shows the window on the GUI thread; returns at once.
  void Show();
  // Lets the window go (it disappears on the GUI thread). Safe when none exists.
  void Close();

  // The component's path: libkvterrwin.so in the folder of the code that holds this class,
  // unless a test named another.
  static std::string ComponentPath();
  static void SetComponentPath(const std::string& path);

 private:
  const KvtErrorWindowApi* api_ = nullptr;
  void* handle_ = nullptr;
};
