// Helpers of the dialog programs' end-to-end tests on the simulated card.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "demo_dlg.h"
#include "kvtsim/simulator.h"
#include "support/card_inputs.h"
#include "support/click_now.h"
#include "support/dialog_programs.h"
#include "support/scripted_ui.h"

namespace kvttest {

inline kvtsim::Simulator& DemoSim() { return kvtsim::Simulator::Instance(); }

// Shows the program's dialog on the simulated card, its start-up good and silent, and wires the
// inputs at rest (the programs set every input's logic to 0). Fatal failures stop only this
// helper: call it in ASSERT_NO_FATAL_FAILURE.
template <class TDlg>
void StartOnCard(const CScriptedUi& ui, std::unique_ptr<TDlg>& dlg) {
  dlg = ShowDialog<TDlg>();
  ASSERT_TRUE(dlg->BoardsReady());
  ASSERT_TRUE(ui.messages.empty()) << ui.messages[0].text.toStdString();
  WireInputsAtRest();
}

// Runs card time until pred holds, ticking the dialog's timer at its period of card time as
// the program's event loop would (each tick checked to take no card time).
inline bool RunWithTimer(CDemoDlg& dlg, const std::function<bool()>& pred, std::chrono::milliseconds max) {
  const std::chrono::milliseconds period(dlg.Program().timerMs);
  for (std::chrono::milliseconds t(0); t <= max; t += period) {
    const uint64_t before = DemoSim().NowClocks();
    dlg.TickTimer(kDemoTimer);
    EXPECT_EQ(DemoSim().NowClocks(), before) << "the timer waited for card time";
    if (pred()) return true;
    DemoSim().Advance(period);
  }
  return pred();
}

}  // namespace kvttest
