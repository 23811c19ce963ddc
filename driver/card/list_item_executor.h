// The list-item executor: plays command-list records as buffered moves on card 1's FIFO.
//
// In card command mode the command scheduler hands it one record per list step on the worker
// thread. Speed and profile records are kept, not executed; before each move the executor sends
// the kept values the move needs to the engine's buffered bank, begins card 1's FIFO packet for
// the move's axes and runs the move as a buffered node, whose last axis completes and sends the
// packet. Dwells, position resets and outputs are played in order with the moves.
#pragma once

#include <atomic>
#include <cstdint>

#include "api/list_record.h"

class CCommandNode;

class CListItemExecutor {
 public:
  // The FIFO path serves axes 1-4 of card 1 only.
  static constexpr int kAxes = 4;
  static constexpr int kFifoCard = 1;
  // Kept values at load, in user units. The high speeds differ from the engine's own defaults.
  static constexpr double kDefaultSpeed = 2000.0;       // constant, start and path speeds
  static constexpr double kDefaultHighSpeed = 80000.0;  // high speeds
  static constexpr double kDefaultAccel = 80000.0;      // accelerations

  // What the executor keeps from the speed and profile records (entry a-1 for axis a).
  struct KeptValues {
    double conSpeed[kAxes];
    double vectorConSpeed;
    double vectorAccel;
    double vectorHigh;
    double vectorStart;
    double accel[kAxes];
    double high[kAxes];
    double start[kAxes];
  };

  CListItemExecutor();
  virtual ~CListItemExecutor();
  CListItemExecutor(const CListItemExecutor&) = delete;
  CListItemExecutor& operator=(const CListItemExecutor&) = delete;

  // Plays one record: PLAYER_DONE, PLAYER_BUSY (offer the same record again; nothing of it has
  // reached the card) or PLAYER_FAILED (refused with its error recorded, or the engine failed
  // it; the list goes on). A move the card FIFO cannot play (arcs, velocity and homing moves)
  // is skipped with ERR_LOOKAHEAD_MOTION under its code. Worker thread, inside the list step.
  int Execute(const ListRecord* record);
  // The result of the last record played (any thread).
  int GetLastResult() const;
  // Every list stop: the last result is forgotten, so nothing replays and the next list starts
  // clean. The kept values stay: they live from load to unload.
  void Reset();
  // A copy of the kept values (for tests; call it where no record is being played).
  KeptValues Kept() const { return kept_; }

 private:
  int Play(const ListRecord& r);
  int PlayMove(const ListRecord& r);
  int PlaySetting(const ListRecord& r);
  int PlayControl(const ListRecord& r);
  int PlayOutput(const ListRecord& r);
  // The kept values a move of the code needs, into the buffered bank, run in the record's node;
  // false when the node could not be filled.
  bool SendMoveSettings(CCommandNode& node, uint32_t code, const int32_t* axes, int count);
  int ResetPosition(int axis);

  std::atomic<int32_t> lastResult_{0};
  KeptValues kept_;  // worker thread only
};
