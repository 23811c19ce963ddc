// The in-position correction: every point move of an axis with input mode on is checked against
// its encoder once it has finished; when the settled encoder says the axis is off by more than
// the dead band, a correction move of the difference is sent, up to ten times.
//
// Every entry runs under the feature hub's InPosition slot lock (the hub takes it), so the
// fields are plain values. Constant-initialised and trivially destroyed, as the other services.
#pragma once

#include <cstdint>

#include "api/feature_services.h"

class CInPositionCorrector {
 public:
  static constexpr int kAxes = 16;
  static constexpr int32_t kDefaultDeadBand = 10;  // pulses
  static constexpr int32_t kMinDeadBand = 1;       // pulses
  // Samples (timer ticks) of one settling window, and the encoder counts the first and the
  // last of them may differ by for the encoder to count as settled.
  static constexpr int kSettlingWindow = 1000;
  static constexpr int32_t kSettlingTolerance = 2;
  static constexpr int kMaxRetries = 10;

  constexpr CInPositionCorrector() = default;
  CInPositionCorrector(const CInPositionCorrector&) = delete;
  CInPositionCorrector& operator=(const CInPositionCorrector&) = delete;

  // 0; -1 for a bad axis.
  int SetEnable(int axis, int on);
  // Raised to kMinDeadBand when below it. 0; -1 for a bad axis.
  int SetDeadBand(int axis, int32_t pulses);
  // The pass of one timer tick (worker thread): -1 when no axis is enabled, else 0.
  int PeriodicUpdate();
  // 1 while a move of the axis is being checked or waits for its check (the axis counts as
  // busy), else 0; also 0 while the move is paused, so that move_resume finds the axis free.
  int IsActive(int axis) const;
  // Ends the axis's check and its point-move bit, so the pass does not take the move up again;
  // a later check starts a fresh settling window. 0; -1 for a bad axis.
  int Cancel(int axis);
  // 1 while the pass has something to do for the axis on every tick: a check runs or a point
  // move waits to be checked.
  int HasWork(int axis) const;

  // The axis's dead band in pulses (0 for a bad axis).
  int32_t DeadBand(int axis) const { return ValidAxis(axis) ? axes_[axis].deadBand : 0; }

 private:
  struct AxisState {
    int enabled = 0;
    int32_t deadBand = kDefaultDeadBand;
    int watching = 0;
    int limitHit = 0;
    int retries = 0;
    int32_t target = 0;
    int32_t encoderStart = 0;
    int32_t encoderNow = 0;
    int32_t firstSample = 0;
    int32_t lastSample = 0;
    int sampleCount = 0;
  };

  static bool ValidAxis(int axis) { return axis >= 1 && axis <= kAxes; }
  // Starts (v 1: the target and start count of the axis's latest point move, a fresh window)
  // or ends (v 0: its point-move bit cleared) the check.
  void SetWatching(int axis, int v);
  void Check(int axis);
  // The settled result: ends the check or sends a correction.
  void Decide(int axis);

  AxisState axes_[kAxes + 1] = {};
  int anyEnabled_ = 0;
};

// The library's one in-position correction.
extern CInPositionCorrector theInPositionCorrector;

// Its entries of the feature hub's InPosition slot.
InPositionService InPositionCorrectorService();
