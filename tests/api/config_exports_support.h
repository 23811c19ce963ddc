// Shared by the configuration-export tests: the library made ready without a start-up, list
// sections opened by their nodes, queued records read back, and a snapshot of every setting the
// exports can change, so a refused call can be shown to have changed nothing.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/command_list.h"
#include "api/command_scheduler.h"
#include "api/export_frame.h"
#include "api/home_mode_table.h"
#include "api/list_record.h"
#include "api/ramp_tables.h"
#include "api/recorded_errors.h"
#include "card/card_system.h"
#include "card/card_test_support.h"
#include "card/device_layer.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"

namespace kvttest {

inline kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }
inline CCommandScheduler& Scheduler() { return theCardSystem.Scheduler(); }
inline CCommandList& List() { return theCardSystem.Scheduler().List(); }
inline CAxisUnits& Units() { return theCardSystem.Controller().Units(); }

// The library as a successful start-up of one card leaves it, errors recorded afresh.
inline void ReadyOneCard() {
  Errors().Clear();
  OpenDevice();
  FillMaps(theCardSystem, {1});
  WriteStartSignalConfig(theCardSystem.Engine(), 1);
  ASSERT_EQ(theCardSystem.Controller().SetReady(1), 0);
}

// The list sections, opened by their own nodes as the list exports submit them.
inline void OpenList() { ASSERT_EQ(SubmitCommand(OPEN_LIST, {.listable = true}), 0); }
inline void StartLookahead() { ASSERT_EQ(SubmitCommand(START_LOOKAHEAD, {.listable = true}), 0); }

// The oldest queued record (code 0 when the queue is empty).
inline ListRecord PopRecord() {
  ListRecord record;
  List().PopFront(&record);
  return record;
}

// Every setting a configuration export stores, as the library holds it.
struct SettingsSnapshot {
  std::vector<double> doubles;
  std::vector<int> ints;
  bool operator==(const SettingsSnapshot&) const = default;
};

inline SettingsSnapshot TakeSnapshot() {
  SettingsSnapshot s;
  CCommandEngine& engine = theCardSystem.Engine();
  for (int axis = 1; axis <= 4; ++axis) {
    double start = 0, high = 0, accel = 0;
    engine.GetProfile(axis, &start, &high, &accel, 0);
    s.doubles.insert(s.doubles.end(), {engine.GetConSpeed(axis, 0), engine.GetMaxSpeed(axis, 0), start, high, accel,
                                       Units().GetUnit(axis)});
    s.ints.insert(s.ints.end(), {Units().GetUnitFlag(axis), Units().GetStepsPr(axis), Units().GetEncThread(axis),
                                 Units().GetEncoderMultiplier(axis), theHomeModeTable.Get(axis)});
  }
  double start = 0, high = 0, accel = 0;
  engine.GetVectorProfile(&start, &high, &accel, 0);
  s.doubles.insert(s.doubles.end(), {engine.GetVectorConSpeed(0), start, high, accel});
  const RampTable ramp = theRampTables.InForce();
  s.doubles.insert(s.doubles.end(), std::begin(ramp.accel), std::end(ramp.accel));
  s.doubles.insert(s.doubles.end(), std::begin(ramp.speed), std::end(ramp.speed));
  s.ints.insert(s.ints.end(), {Scheduler().GetExecMode(), Scheduler().GetMultipleMode(), Scheduler().ListCount(),
                               List().State(), theRampTables.CopyCount()});
  return s;
}

}  // namespace kvttest
