// The fixture of each dialog program's tests against the recording fake: the program's main
// dialog shown after the card start-up, and a person's clicks and typing by control id.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "fake/fake_recorder.h"
#include "support/dialog_programs.h"
#include "support/scripted_ui.h"

namespace kvttest {

using Calls = std::vector<std::string>;

// The fake forgets everything, then answers the card start-up (by default one card of four axes).
inline void FakeStartUp(int autoSet = 4, int initBoard = 1) {
  kvtfake::Reset();
  kvtfake::SetResult("auto_set", autoSet);
  kvtfake::SetResult("init_board", initBoard);
}

template <class TDlg>
class CDialogOnFake : public ::testing::Test {
 protected:
  void SetUp() override { Start(4, 1); }
  // Shows the dialog on the start-up answers, with the start-up's calls cleared from the log.
  void Start(int autoSet, int initBoard) {
    FakeStartUp(autoSet, initBoard);
    dlg = ShowDialog<TDlg>();
    kvtfake::ClearCalls();
  }
  // Clicks the control as a person would; the calls the click sent (the log keeps them).
  Calls Press(int id) {
    const size_t before = kvtfake::Calls().size();
    Click(Ctl(dlg.get(), id));
    Calls calls = kvtfake::Calls();
    calls.erase(calls.begin(), calls.begin() + static_cast<std::ptrdiff_t>(std::min(before, calls.size())));
    return calls;
  }
  void Type(int id, const char* text) { TypeInto(Ctl(dlg.get(), id), QString::fromUtf8(text)); }
  // Exactly one message box so far: the warning under the program's caption, OK with the
  // exclamation icon.
  ::testing::AssertionResult WarnedOnce(const char* text, const char* caption) const {
    if (ui.messages.size() != 1) {
      return ::testing::AssertionFailure() << ui.messages.size() << " message boxes, wanted 1";
    }
    const CScriptedUi::Message& m = ui.messages[0];
    if (m.text != QString::fromUtf8(text) || m.caption != QString::fromUtf8(caption) ||
        m.type != (ui::MB_OK | ui::MB_ICONEXCLAMATION)) {
      return ::testing::AssertionFailure() << "message \"" << m.text.toStdString() << "\" captioned \""
                                           << m.caption.toStdString() << "\" of type " << m.type;
    }
    return ::testing::AssertionSuccess();
  }
  CScriptedUi ui;  // before the dialog, so it outlives it
  std::unique_ptr<TDlg> dlg;
};

}  // namespace kvttest
