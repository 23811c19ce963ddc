// The command list: admission of submitted nodes by list state, the queue, and popping list records.
#pragma once

#include <cstdint>
#include <mutex>

#include "api/command_node.h"
#include "api/list_record.h"
#include "api/node_list.h"

// List states.
inline constexpr int32_t LIST_STATE_CLOSED = 0;
inline constexpr int32_t LIST_STATE_OPEN = 1;
inline constexpr int32_t LIST_STATE_LOOKAHEAD = 2;
inline constexpr int32_t LIST_STATE_ERROR = -1;

// Results of AddNode.
inline constexpr int LIST_QUEUED = 1;    // the list owns the node now
inline constexpr int LIST_RUN_NOW = 0;   // not a list command now: carry it out at once
inline constexpr int LIST_REFUSED = -1;  // refused; the error, if any, is recorded

// What the list needs from the card controller and the tangential follower. Set once at load;
// a missing entry does nothing (queries answer 0). They are called with the list's lock held and
// must not wait for the worker thread.
struct CommandListHooks {
  void (*setListAxis)(int axis) = nullptr;  // MODE_LIST on for the axis
  int (*isListAxis)(int axis) = nullptr;    // 1 while the axis has MODE_LIST
  void (*setListOpen)(int open) = nullptr;  // the controller's list-open flag
  void (*setListFlag)(int card, int bit, int on) = nullptr;
  int (*isFifoBusy)() = nullptr;            // non-zero while the card FIFO or driver queue holds moves
  void (*resetTangentFollower)() = nullptr;
  void (*listOpened)() = nullptr;           // OPEN_LIST, before the list is marked open
  int (*isListActive)() = nullptr;          // 1 while the run is open, paused, queued, in work or moving
  void (*clearListRun)() = nullptr;         // the run's marks off: list axes, open and list flags
};

// Calling threads admit nodes, the worker thread pops records, both clear and reset: one lock
// covers every operation and every field, so a clear never frees a node the worker is reading.
class CCommandList {
 public:
  // Every player, stop and list end serves axes 1-4 of card 1 only.
  static constexpr int kListAxes = 4;

  CCommandList() = default;
  virtual ~CCommandList() = default;
  CCommandList(const CCommandList&) = delete;
  CCommandList& operator=(const CCommandList&) = delete;

  void SetHooks(const CommandListHooks& hooks);

  // LIST_QUEUED, LIST_RUN_NOW or LIST_REFUSED; the caller keeps the node unless it was queued.
  int AddNode(CCommandNode* node);
  // The oldest node as a record, deleted from the queue: 1; an all-zero record (code 0) and 0
  // when the queue is empty.
  int PopFront(ListRecord* out);
  void Clear();
  // Empty queue, state closed, the controller's list-open flag off, both axis masks 0; the
  // tangent mode stays (until the next OPEN_LIST, which starts it at 0 with the follower's reset).
  void Reset();
  // The end of card 1's list run, when nothing of it is active any more: its marks (list axes,
  // open flag, list and stop flags, axis masks) go in one step under the list's lock, so an
  // open_list lands wholly before it (the run is still active) or after it. 1 when it ended.
  int EndRunIfIdle();
  int Count() const;
  void ClearAxisMasks();

  int32_t State() const;
  uint32_t OpenAxisMask() const;
  uint32_t LookaheadAxisMask() const;
  int32_t TangentMode() const;

 private:
  int AddMotion(CCommandNode* node);
  int AddSetting(CCommandNode* node);
  int AddDelay(CCommandNode* node);
  int AddOutput(CCommandNode* node);
  int AddLookaheadMotion(CCommandNode* node);
  int CheckOpenListAxes(CCommandNode* node);
  int CheckLookaheadPair(int a, int b);
  int CheckDirectAxes(const CCommandNode* node) const;
  int Queue(CCommandNode* node);
  // Records the error under the code and puts the list into its error state.
  int RefuseToErrorState(uint32_t code, int32_t error, int32_t p1 = 0, int32_t p2 = 0);
  void SetListAxis(int axis) const;
  bool IsListAxis(int axis) const;

  mutable std::recursive_mutex lock_;
  CommandListHooks hooks_;
  CNodeList nodeQueue_;
  uint32_t openAxisMask_ = 0;
  uint32_t lookaheadAxisMask_ = 0;
  int32_t state_ = LIST_STATE_CLOSED;
  int32_t tangentMode_ = 0;
};
