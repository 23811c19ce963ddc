// A person's click on the simulated card whose handler must return without card time passing.
#pragma once

#include <cstdint>

#include <gtest/gtest.h>

#include <QWidget>

#include "kvtsim/simulator.h"
#include "support/scripted_ui.h"

namespace kvttest {

inline void ClickNow(QWidget* w) {
  ASSERT_NE(w, nullptr);
  kvtsim::Simulator& sim = kvtsim::Simulator::Instance();
  const uint64_t before = sim.NowClocks();
  Click(w);
  EXPECT_EQ(sim.NowClocks(), before) << w->objectName().toStdString() << ": the handler waited for card time";
}

// The control with the id below root.
inline void ClickNow(QWidget* root, int id) {
  QWidget* w = Ctl(root, id);
  ASSERT_NE(w, nullptr) << "control " << id;
  ClickNow(w);
}

}  // namespace kvttest
