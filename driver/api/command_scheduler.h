// The command scheduler: where every submitted node goes (list, feature hub or command engine),
// list playing on the worker thread, the list controls and the command modes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "api/command_list.h"
#include "api/command_node.h"
#include "api/list_record.h"
#include "card/list_item_executor.h"

// Command modes of set_cmd_mode.
inline constexpr int CMD_MODE_HOST = 0;             // list records played by the motion interpreter
inline constexpr int CMD_MODE_CARD = 1;             // list records played by the list-item executor
inline constexpr int CMD_MODE_HOST_MULTIPLE = 2;    // c_set_multiple scales the lookahead planner
inline constexpr int CMD_MODE_DRIVER_MULTIPLE = 3;  // c_set_multiple goes to the kernel driver

// What a list player answers for a record.
inline constexpr int PLAYER_DONE = 0;
inline constexpr int PLAYER_BUSY = 1;  // call again with the same record
inline constexpr int PLAYER_FAILED = -1;

// The players and planners the scheduler drives, each plugged in at load by the part that owns
// it, before the worker thread starts. A missing entry does nothing; a missing host player
// finishes every record it is given at once. The card player is the scheduler's own list-item
// executor unless another one is plugged in.

// The motion interpreter (host planning). execute may rewrite the record, which stays in place
// between the calls for one record; the four flag setters run on the caller's thread.
struct HostListPlayer {
  void (*resetForCommand)() = nullptr;  // before the first execute of every record
  int (*execute)(ListRecord* record) = nullptr;
  void (*abort)() = nullptr;
  void (*decelStop)() = nullptr;
  void (*pause)() = nullptr;
  void (*resume)() = nullptr;
  // The list ended, was stopped or a new one opened: a pause in force ends.
  void (*endListPause)() = nullptr;
};

// A stand-in for the list-item executor (buffered card moves on card 1's FIFO).
struct CardListPlayer {
  int (*execute)(const ListRecord* record) = nullptr;
};

// The S-curve generator, the lookahead planner and the tangential follower, as the list stops
// and the speed multiple use them.
struct ListPlannerHooks {
  int (*sCurveIsActive)() = nullptr;
  void (*sCurveSetActive)(int on) = nullptr;
  void (*sCurveSetStop)(int axis, int on) = nullptr;
  void (*lookaheadReset)() = nullptr;
  void (*lookaheadRequestStop)() = nullptr;
  void (*lookaheadSetMultiple)(double multiple) = nullptr;
  void (*tangentReset)() = nullptr;
};

// The feature hub: sets up the library-side service of a hub node; never keeps the node.
using HubDispatch = int (*)(CCommandNode* node);

class CCommandScheduler {
 public:
  // Axes the list controls stop, pause and resume: 1-4 of card 1. The S-curve stop covers all.
  static constexpr int kListAxes = 4;
  static constexpr int kAllAxes = 16;
  // The driver's speed multiple is in thousandths.
  static constexpr double kDriverMultipleScale = 1000.0;
  static constexpr int kDriverMultipleOne = 1000;

  // Wires the command list to the card controller of theCardSystem.
  CCommandScheduler();
  virtual ~CCommandScheduler();
  CCommandScheduler(const CCommandScheduler&) = delete;
  CCommandScheduler& operator=(const CCommandScheduler&) = delete;

  void SetHostPlayer(const HostListPlayer& player);
  void SetCardPlayer(const CardListPlayer& player);
  void SetPlannerHooks(const ListPlannerHooks& hooks);
  const ListPlannerHooks& PlannerHooks() const { return planners_; }
  void SetHubDispatch(HubDispatch dispatch);

  // Takes every node handed to it: a queued node belongs to the list from then on, every other
  // one (refused, taken by the hub, carried out by the engine, or null) is gone on return.
  // -1 when the command list refused the node (or it was null), else 0. Calling threads.
  int Submit(CCommandNode* node);
  // LIST_QUEUED, LIST_RUN_NOW or LIST_REFUSED (the list has recorded the error where it records one).
  int OfferToList(CCommandNode* node);
  // For the eighteen hub codes: the hub sets the service up, the node is deleted, 1; else 0.
  int OfferToHub(CCommandNode* node);
  static bool IsHubCode(uint32_t code);

  // One step of list playing (worker thread, 30 per card-1 timer tick): 1 when it had nothing
  // to do (a resume still waits for the list axes, the list is empty, a dwell runs), else 0.
  int ListStep();
  // Players busy with the current record (0 or 1; a failed record counts as finished).
  int ItemInWork() const;
  int ListCount() const;
  // No step has anything to do until a call changes that: no resume waiting, no record in work,
  // none queued.
  bool ListIdle() const;
  void ClearList();
  void ClearListAxes();
  // Switches the list (FIFO) run bits of every card the library found off.
  void ClearCardListMode();

  // The list controls (calling threads; the worker's list end and fault stops and the services
  // that stop a list use the two stops too).
  void SuddenStopList();
  void DecelStopList();
  void PauseList();
  void ResumeList();

  // 0 or 1 selects the list player: refused (-1) while a list is active (IsListActive), as a
  // running list must end with the player it began with. Other values are ignored (0).
  int SetExecMode(int mode);
  int GetExecMode() const;
  // 2 or 3: the speed-multiple mode, with the lookahead multiple 1.0 and the driver's speed
  // multiple 1000; other values are ignored.
  void SetMultipleMode(int mode);
  int GetMultipleMode() const;
  // c_set_multiple: mode 2 to the lookahead planner, mode 3 to the driver in thousandths.
  void SetMultiple(double multiple);

  // 1 after a card-mode list resume until the list axes have stopped and card 1's FIFO is released.
  int ResumePending() const;
  // A copy of the record being played (for the worker thread and tests).
  ListRecord CurrentRecord() const;
  // Reset the tangential follower (the command list's OPEN_LIST uses it).
  void ResetTangentFollower() const;
  // The host player's pause ends with its list: at the list end and at OPEN_LIST.
  void EndHostListPause() const;

  CCommandList& List() { return commandList_; }
  const CCommandList& List() const { return commandList_; }
  CListItemExecutor& ItemExecutor() { return itemExecutor_; }

 private:
  // Plays a record just popped on the player of the command mode. forgets, decelStops: the
  // counters when the step began; a sudden stop since then drops the record, a decelerating one
  // is made again after the host player's reset, which clears its flags.
  void PlayPopped(uint32_t forgets, uint32_t decelStops);
  void ReplayBusy(uint32_t forgets);
  // The current record on the card player: the plugged-in one or the list-item executor.
  void PlayOnCard(uint32_t forgets);
  // A stopped list leaves no record in work and nothing to resume.
  void ForgetCurrentRecord();
  // Stores a player's answer for the current record, unless a stop made from inside the
  // player's call (the user routine) has forgotten that record meanwhile.
  void StoreResult(std::atomic<int32_t>& slot, int result, uint32_t forgetsBefore);

  CCommandList commandList_;
  CListItemExecutor itemExecutor_;  // its records are played under stepLock_
  // Held by ListStep and by the decelerating stop of a card list. Recursive: a player may stop
  // the list. The sudden stop takes it not: it must never wait for a step.
  mutable std::recursive_mutex stepLock_;
  ListRecord currentRecord_;  // under stepLock_
  // ForgetCurrentRecord calls, and the start of every sudden stop: a step that began before it
  // plays nothing of the stopped list from then on.
  std::atomic<uint32_t> forgets_{0};
  std::atomic<uint32_t> decelStops_{0};  // host-mode decelerating stops begun
  std::atomic<int32_t> hostResult_{PLAYER_DONE};
  std::atomic<int32_t> cardResult_{PLAYER_DONE};
  std::atomic<int32_t> multipleMode_{CMD_MODE_DRIVER_MULTIPLE};
  std::atomic<int32_t> resumePending_{0};
  std::atomic<int32_t> execMode_{CMD_MODE_HOST};
  HostListPlayer host_;
  CardListPlayer card_;
  ListPlannerHooks planners_;
  std::atomic<HubDispatch> hub_{nullptr};
};
