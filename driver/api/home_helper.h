// The software homing supervision: watches every homing move from the worker thread, reverses
// it at a limit switch, runs the second stage of home modes 2 and 5, and ends it by the rule of
// the axis's home mode; also keeps each axis's home mode and sends it to the card.
//
// Every entry runs under the feature hub's Homing slot lock (the hub takes it), so the fields
// are plain values. The object is constant-initialised and trivially destroyed, so the unload
// reaches it whatever the order of the library's other globals.
#pragma once

#include <cstdint>

#include "api/feature_services.h"

class CHomeHelper {
 public:
  static constexpr int kAxes = 16;
  static constexpr int kCards = 4;
  static constexpr int kChannels = 4;
  // The second stage of modes 2 and 5: constant speed in the axis's user units, and the card's
  // home mode it runs in (the next index pulse stops it).
  static constexpr double kSecondStageSpeed = 500.0;
  static constexpr int kSecondStageMode = 1;
  // Limit stops one homing reverses at; the next one ends it.
  static constexpr int kMaxReversals = 2;
  // Passes in a row on which a supervised axis reads done with no rule ending or restarting it
  // before the homing is ended: one pass may fall between the export's announcement and the
  // move's start.
  static constexpr int kStalledPassesToEnd = 2;

  constexpr CHomeHelper() = default;
  CHomeHelper(const CHomeHelper&) = delete;
  CHomeHelper& operator=(const CHomeHelper&) = delete;

  // Stores the mode and has the command engine write it to the card. 0; -1 for a bad axis.
  int SetHomeMode(int axis, int mode);
  // The pass of one timer tick (worker thread): -1 when no axis is homing or the reversal limit
  // ended a homing (the axes after it wait for the next tick), else 0.
  int PeriodicUpdate();
  // 1 while a homing of the axis is supervised or announced (MODE_HOMING), else 0.
  int IsInProgress(int axis) const;
  // Ends the axis's supervision and sends the home mode set_home_mode last accepted. 0; -1 for
  // a bad axis.
  int Cancel(int axis);

  // The home mode last sent to the card for the axis (0 for a bad axis).
  int HomeMode(int axis) const;

 private:
  struct AxisState {
    int homeMode = 0;
    int moveKind = 0;  // 0 constant-speed homing, 1 profiled
    int direction = 1;
    int done = 1;
    int homingActive = 0;
    int limitResult = 0;
    int limitLatched = 0;
    int reversals = 0;
    int stalledPasses = 0;
  };
  enum class Outcome { Watching, Restarted, Ended, PassEnds };
  // What one look at a homing axis reads: its status and done-source registers once (a failed
  // read sets no bit), and its card's home inputs once per pass.
  struct AxisReadings {
    bool statusRead = false;
    uint32_t status = 0;
    uint32_t doneSource = 0;
  };
  struct HomeInputWords {
    int state = 0;  // 0 not read in this pass, 1 read, -1 the read failed
    int inputs = 0;
    int logic = 0;
  };

  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  static AxisReadings Read(int axis);
  static bool AxisDone(const AxisReadings& r);
  static bool DoneSource(const AxisReadings& r, int bit);
  Outcome Supervise(int axis);
  Outcome LimitStep(int axis, int limit);
  Outcome CompletionStep(int axis, AxisReadings& r);
  int LimitStop(int axis, const AxisReadings& r) const;
  bool HomeInputActive(int axis);
  void Reverse(int axis);
  void StopAxis(int axis);
  void SetDone(int axis);
  void EndAsCancelled(int axis);

  AxisState axes_[kAxes + 1] = {};
  HomeInputWords homeInputs_[kCards + 1] = {};
  double secondStageSpeed_ = kSecondStageSpeed;
  int anyActive_ = 0;
};

// The library's one homing supervision.
extern CHomeHelper theHomeHelper;

// Its entries of the feature hub's Homing slot.
HomingService HomeHelperService();
