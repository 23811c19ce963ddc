// Start-up, recorded errors and list flags for the stop and list export tests.
#include "stop_list_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "KVT6430.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/driver_app.h"
#include "card/error_record.h"
#include "card/error_recorder.h"
#include "error_file.h"

namespace kvttest {

namespace {
// What the shared library's unload does; the test archive has no unload hook of its own.
void UnloadAtExit() { theDriverApp.ExitInstance(); }
}  // namespace

void Load() {
  theDriverApp.InitInstance();
  std::atexit(UnloadAtExit);
}

void StartUp(int cards) {
  Load();
  ASSERT_EQ(auto_set(), cards * kAxesPerCard);
  ASSERT_EQ(init_board(), cards);
  ForgetErrors();
}

void ForgetErrors() { theErrorRecorder.Reset(); }

RecordedError ErrorsSinceForget() {
  RecordedError e;
  e.count = theErrorRecorder.StoredCount();
  if (e.count == 0) return e;
  ErrorRecord latest;
  theErrorRecorder.GetLatestError(&latest);
  e.code = static_cast<uint32_t>(latest.code);
  for (int i = 0; i < 4; ++i) e.params[i] = latest.params[i];
  // Every recorded error rewrites the file in the current directory, naming its command.
  const std::vector<FileErrorLine> lines = ReadErrorFile();
  if (!lines.empty()) e.command = lines.back().command;
  return e;
}

void FillTemplateParams() {
  for (int i = 0; i < 4; ++i) ErrorTemplate().params[i] = kTemplateParams[i];
}

uint32_t ListFlags() {
  int w = 0;
  theCardSystem.Controller().GetListFlags(1, &w);
  return static_cast<uint32_t>(w);
}

uint32_t ListStopFlags() {
  int w = 0;
  theCardSystem.Controller().GetListStopFlags(1, &w);
  return static_cast<uint32_t>(w);
}

}  // namespace kvttest
