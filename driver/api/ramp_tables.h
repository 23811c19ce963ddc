// The custom ramp tables of set_ramp: the pair in force and the copies SET_RAMP nodes carry.
//
// A SET_RAMP node's two pointers reach a copy of the tables made for it, which nothing rewrites:
// a later set_ramp never changes a move queued before it, and the worker never reads a table a
// calling thread is writing. A player of a SET_RAMP record copies the values while it plays the
// record and keeps no pointer. A copy lives until a later set_ramp finds the command list empty
// and no record in work; copies of equal tables are shared.
#pragma once

#include <cstdint>
#include <mutex>

inline constexpr int kRampPoints = 10;

// One custom ramp: the acceleration ratio and the speed ratio of each of its points.
struct RampTable {
  double accel[kRampPoints] = {};
  double speed[kRampPoints] = {};
  bool operator==(const RampTable&) const = default;
};

class CRampTables {
 public:
  constexpr CRampTables() = default;
  CRampTables(const CRampTables&) = delete;
  CRampTables& operator=(const CRampTables&) = delete;

  // The tables of the last accepted set_ramp; all 0 before the first.
  RampTable InForce() const;
  // Puts the tables in force and submits SET_RAMP (int axis; pointers to the copy's
  // acceleration and speed ratios; listable): Submit's result, kRefused without a record when
  // memory ran out (nothing changed then). Calling threads.
  int Submit(int axis, const RampTable& tables);
  // Copies kept now.
  int CopyCount() const;

 private:
  struct Copy {
    RampTable tables;
    Copy* older = nullptr;
  };
  // The copy for the tables: the newest one when equal, else a new one (null: no memory).
  Copy* CopyFor(const RampTable& tables);
  // True when no queued node and no record in work can still refer to a copy.
  static bool NoRecordRefersToCopies();
  void FreeCopies();

  mutable std::mutex lock_;  // every field; held across the submission
  RampTable inForce_;
  Copy* newest_ = nullptr;
  int copies_ = 0;
};

// Constant-initialised and never destroyed: the copies stay in place until the process ends.
extern CRampTables theRampTables;
