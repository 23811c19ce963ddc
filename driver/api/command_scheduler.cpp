// The command scheduler: submission, list playing, the list controls and the command modes.
#include "api/command_scheduler.h"

#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/saturating.h"
#include "kvt_codes.h"

namespace {

// The command list marks list axes and the open list on the one card controller.
void ListSetListAxis(int axis) { theCardSystem.Controller().SetModeBit(axis, MODE_LIST, 1); }
int ListIsListAxis(int axis) { return theCardSystem.Controller().IsListAxis(axis); }
void ListSetListOpen(int open) { theCardSystem.Controller().SetListOpen(open); }
void ListSetListFlag(int card, int bit, int on) { theCardSystem.Controller().SetListFlag(card, bit, on); }
int ListIsFifoBusy() { return theCardSystem.Controller().IsFifoBusy(); }
void ListResetTangentFollower() { theCardSystem.Scheduler().ResetTangentFollower(); }
int ListIsListActive() { return theCardSystem.Controller().IsListActive(); }
void ListClearListRun() { theCardSystem.Controller().ClearListRunMarks(); }
// A new list starts with no pause and with no stop mark of an earlier stop (one outside a list
// run, of closed-list arcs, has no list end to clear it).
void ListOpened() {
  CCardController& controller = theCardSystem.Controller();
  theCardSystem.Scheduler().EndHostListPause();
  controller.SetListStopFlag(1, LIST_STOP_SUDDEN, 0);
  controller.SetListStopFlag(1, LIST_STOP_DECEL, 0);
}

CommandListHooks ControllerListHooks() {
  CommandListHooks hooks;
  hooks.setListAxis = ListSetListAxis;
  hooks.isListAxis = ListIsListAxis;
  hooks.setListOpen = ListSetListOpen;
  hooks.setListFlag = ListSetListFlag;
  hooks.isFifoBusy = ListIsFifoBusy;
  hooks.resetTangentFollower = ListResetTangentFollower;
  hooks.isListActive = ListIsListActive;
  hooks.clearListRun = ListClearListRun;
  hooks.listOpened = ListOpened;
  return hooks;
}

int Busy(int result) { return result == PLAYER_BUSY ? 1 : 0; }

}  // namespace

CCommandScheduler::CCommandScheduler() { commandList_.SetHooks(ControllerListHooks()); }

CCommandScheduler::~CCommandScheduler() = default;

void CCommandScheduler::SetHostPlayer(const HostListPlayer& player) { host_ = player; }

void CCommandScheduler::SetCardPlayer(const CardListPlayer& player) { card_ = player; }

void CCommandScheduler::SetPlannerHooks(const ListPlannerHooks& hooks) { planners_ = hooks; }

void CCommandScheduler::SetHubDispatch(HubDispatch dispatch) { hub_.store(dispatch, std::memory_order_release); }

// --- Submission -----------------------------------------------------------------------------

int CCommandScheduler::Submit(CCommandNode* node) {
  if (node == nullptr) return -1;
  switch (OfferToList(node)) {
    case LIST_QUEUED:
      return 0;
    case LIST_RUN_NOW: {
      if (OfferToHub(node) == 1) return 0;
      // The engine records its own errors; one it refused, or whose register writes the driver
      // failed, is refused to the caller as well.
      const int result = theCardSystem.Engine().Execute(node);
      delete node;
      return result < 0 ? -1 : 0;
    }
    default:
      delete node;
      return -1;
  }
}

int CCommandScheduler::OfferToList(CCommandNode* node) {
  const int r = commandList_.AddNode(node);
  return r == LIST_QUEUED || r == LIST_RUN_NOW ? r : LIST_REFUSED;
}

bool CCommandScheduler::IsHubCode(uint32_t code) {
  switch (code) {
    case SET_TAN_PROFILE:
    case SET_TAN_MAP:
    case SET_TAN_AXIS:
    case SET_ISR_ROUTINE:
    case SET_ISR_FACTOR:
    case ENABLE_HANDWHEEL:
    case ENABLE_ISR:
    case SET_HOME_MODE:
    case ENABLE_SOFTLIMIT:
    case SET_SOFTLIMIT_DATA:
    case ENABLE_POSERR_LIMIT:
    case SET_POSERR_LIMIT:
    case ENABLE_INPUT_MODE:
    case SET_IM_DEADBAND:
    case CHANGE_POS:
    case SET_DRIVE_SPEED:
    case SET_SOFTLIMIT:
    case ENABLE_GEAR:
      return true;
    default:
      return false;
  }
}

int CCommandScheduler::OfferToHub(CCommandNode* node) {
  if (node == nullptr || !IsHubCode(node->GetCode())) return 0;
  // A hub code is always taken, whatever its service answers.
  if (HubDispatch dispatch = hub_.load(std::memory_order_acquire)) dispatch(node);
  delete node;
  return 1;
}

// --- List playing ---------------------------------------------------------------------------

int CCommandScheduler::ItemInWork() const {
  return Busy(hostResult_.load(std::memory_order_acquire)) + Busy(cardResult_.load(std::memory_order_acquire));
}

int CCommandScheduler::ListCount() const { return commandList_.Count(); }

bool CCommandScheduler::ListIdle() const {
  return resumePending_.load(std::memory_order_acquire) == 0 && ItemInWork() == 0 && ListCount() == 0;
}

int CCommandScheduler::ListStep() {
  std::lock_guard<std::recursive_mutex> lock(stepLock_);
  CCardController& controller = theCardSystem.Controller();
  // A stop from here on forgets whatever this step plays.
  const uint32_t forgets = forgets_.load();
  const uint32_t decelStops = decelStops_.load();
  if (resumePending_.load(std::memory_order_acquire) == 1) {
    for (int axis = 1; axis <= kListAxes; ++axis) {
      if (controller.IsListAxis(axis) == 1 && controller.IsAxisDone(axis) != 1) return 1;
    }
    theCardSystem.Engine().ReleaseCardFifo(1);
    resumePending_.store(0, std::memory_order_release);
  }
  if (ItemInWork() != 0) {
    ReplayBusy(forgets);
    return 0;
  }
  if (ListCount() == 0) return 1;
  if (controller.GetDelayTicks() != 0) return 1;
  // A stop may have emptied the queue since it was counted: a record of code 0 is nothing to do.
  if (commandList_.PopFront(&currentRecord_) == 0 || currentRecord_.code == 0) return 1;
  // Nor is a record of a list stopped while it was being taken.
  if (forgets_.load() != forgets) return 1;
  PlayPopped(forgets, decelStops);
  return 0;
}

void CCommandScheduler::PlayPopped(uint32_t forgets, uint32_t decelStops) {
  if (execMode_.load(std::memory_order_acquire) == CMD_MODE_CARD) {
    PlayOnCard(forgets);
    return;
  }
  if (host_.resetForCommand != nullptr) {
    host_.resetForCommand();
    // The reset clears the stop flags, also those of a stop made since the pop: the record of a
    // list stopped suddenly is not begun (its abort may be gone, and the contour reset with it
    // already made), and one a decelerating stop caught still ramps down.
    if (forgets_.load() != forgets) return;
    if (decelStops_.load() != decelStops && host_.decelStop != nullptr) host_.decelStop();
  }
  const int r = host_.execute != nullptr ? host_.execute(&currentRecord_) : PLAYER_DONE;
  StoreResult(hostResult_, r, forgets);
}

void CCommandScheduler::ReplayBusy(uint32_t forgets) {
  // Only one player holds a record: the one it was given to. The mode cannot change meanwhile
  // (SetExecMode is refused while a record is in work).
  if (Busy(hostResult_.load(std::memory_order_acquire)) == 1) {
    const int r = host_.execute != nullptr ? host_.execute(&currentRecord_) : PLAYER_DONE;
    StoreResult(hostResult_, r, forgets);
  } else {
    PlayOnCard(forgets);
  }
}

void CCommandScheduler::PlayOnCard(uint32_t forgets) {
  const int r = card_.execute != nullptr ? card_.execute(&currentRecord_) : itemExecutor_.Execute(&currentRecord_);
  StoreResult(cardResult_, r, forgets);
}

void CCommandScheduler::StoreResult(std::atomic<int32_t>& slot, int result, uint32_t forgetsBefore) {
  if (forgets_.load() == forgetsBefore) {
    slot.store(result);
    // A stop that came between the look and the store has already forgotten the record.
    if (forgets_.load() == forgetsBefore) return;
  }
  // The record belongs to a list stopped meanwhile: it is not played again.
  slot.store(PLAYER_DONE);
  itemExecutor_.Reset();
}

void CCommandScheduler::ClearList() { commandList_.Clear(); }

void CCommandScheduler::ClearListAxes() { commandList_.ClearAxisMasks(); }

void CCommandScheduler::ClearCardListMode() {
  // The cards the library found, not the driver's raw count word.
  const int cards = theCardSystem.GetCardCount();
  for (int card = 1; card <= cards; ++card) theCardSystem.Engine().DisableCardFifo(card);
}

ListRecord CCommandScheduler::CurrentRecord() const {
  std::lock_guard<std::recursive_mutex> lock(stepLock_);
  return currentRecord_;
}

int CCommandScheduler::ResumePending() const { return resumePending_.load(std::memory_order_acquire); }

void CCommandScheduler::ResetTangentFollower() const {
  if (planners_.tangentReset != nullptr) planners_.tangentReset();
}

void CCommandScheduler::EndHostListPause() const {
  if (host_.endListPause != nullptr) host_.endListPause();
}

void CCommandScheduler::ForgetCurrentRecord() {
  forgets_.fetch_add(1);
  itemExecutor_.Reset();
  hostResult_.store(PLAYER_DONE, std::memory_order_release);
  cardResult_.store(PLAYER_DONE, std::memory_order_release);
  resumePending_.store(0, std::memory_order_release);
}

// --- List controls --------------------------------------------------------------------------

void CCommandScheduler::SuddenStopList() {
  // An emergency stop waits for nothing: not for the list step in work (which may be offering a
  // packet the driver refuses), only for the engine lock and the driver's answers. The record in
  // work is forgotten through forgets_, which the step looks at before it stores its answer, and
  // after the host player's reset, which would clear the abort set below.
  forgets_.fetch_add(1);
  CCardController& controller = theCardSystem.Controller();
  CCommandEngine& engine = theCardSystem.Engine();
  engine.AbandonPacketSends();
  ClearCardListMode();
  for (int axis = 1; axis <= kListAxes; ++axis) {
    if (controller.IsListAxis(axis) == 1) engine.SuddenStopAxis(axis);
  }
  commandList_.Reset();
  if (host_.abort != nullptr) host_.abort();
  if (planners_.lookaheadReset != nullptr) planners_.lookaheadReset();
  ResetTangentFollower();
  if (planners_.sCurveSetActive != nullptr) planners_.sCurveSetActive(0);
  CardClearFifo();
  DrvSetParameter(DRV_PARAM_ABORT, 1);
  ClearListAxes();  // the reset above has closed the list, open flag included
  // A dwell of the stopped list would hold back the next one.
  controller.SetDelayTicks(0);
  ForgetCurrentRecord();
}

void CCommandScheduler::DecelStopList() {
  if (execMode_.load(std::memory_order_acquire) == CMD_MODE_CARD) {
    std::lock_guard<std::recursive_mutex> lock(stepLock_);
    CCardController& controller = theCardSystem.Controller();
    ClearList();
    ClearCardListMode();
    for (int axis = 1; axis <= kListAxes; ++axis) {
      if (controller.IsListAxis(axis) == 1) theCardSystem.Engine().DecelStopAxis(axis);
    }
    CardClearFifo();
    ClearListAxes();
    // The card's FIFO is off: the executor's record is abandoned, nothing is left to resume.
    ForgetCurrentRecord();
    return;
  }
  // Host mode: the interpreter keeps its record and ramps it down on its next steps.
  if (planners_.sCurveIsActive != nullptr && planners_.sCurveIsActive() == 1) {
    ClearList();
    if (planners_.sCurveSetStop != nullptr) {
      for (int axis = 1; axis <= kAllAxes; ++axis) planners_.sCurveSetStop(axis, 1);
    }
    return;
  }
  if (CardListControl(LIST_CTRL_DECEL_STOP) == kListControlDone) return;
  // Before the list empties: a record popped meanwhile is made to ramp down after its reset.
  decelStops_.fetch_add(1);
  ClearList();
  if (host_.decelStop != nullptr) host_.decelStop();
  if (planners_.lookaheadRequestStop != nullptr) planners_.lookaheadRequestStop();
}

void CCommandScheduler::PauseList() {
  CCardController& controller = theCardSystem.Controller();
  // Marked paused before anything stops, in both modes: a paused list stays active, so the
  // worker's list end never takes a held axis for the end of the list.
  controller.SetListStopFlag(1, LIST_STOP_PAUSED, 1);
  if (execMode_.load(std::memory_order_acquire) == CMD_MODE_CARD) {
    CCommandEngine& engine = theCardSystem.Engine();
    engine.HoldCardFifo(1);
    for (int axis = 1; axis <= kListAxes; ++axis) {
      if (controller.IsListAxis(axis) == 1) engine.PauseAxis(axis);
    }
    return;
  }
  if (CardListControl(LIST_CTRL_PAUSE) != kListControlDone && host_.pause != nullptr) host_.pause();
}

void CCommandScheduler::ResumeList() {
  CCardController& controller = theCardSystem.Controller();
  if (execMode_.load(std::memory_order_acquire) == CMD_MODE_CARD) {
    for (int axis = 1; axis <= kListAxes; ++axis) {
      if (controller.IsListAxis(axis) == 1) theCardSystem.Engine().ResumeAxis(axis);
    }
    // The next list steps release card 1's FIFO once those axes have stopped.
    resumePending_.store(1, std::memory_order_release);
  } else if (CardListControl(LIST_CTRL_RESUME) != kListControlDone && host_.resume != nullptr) {
    host_.resume();
  }
  // Cleared once the axes run again, so the list reads active throughout.
  controller.SetListStopFlag(1, LIST_STOP_PAUSED, 0);
}

// --- Command modes --------------------------------------------------------------------------

int CCommandScheduler::SetExecMode(int mode) {
  if (mode != CMD_MODE_HOST && mode != CMD_MODE_CARD) return 0;
  if (theCardSystem.Controller().IsListActive() != 0) return -1;
  execMode_.store(mode, std::memory_order_release);
  return 0;
}

int CCommandScheduler::GetExecMode() const { return execMode_.load(std::memory_order_acquire); }

void CCommandScheduler::SetMultipleMode(int mode) {
  if (mode != CMD_MODE_HOST_MULTIPLE && mode != CMD_MODE_DRIVER_MULTIPLE) return;
  multipleMode_.store(mode, std::memory_order_release);
  if (planners_.lookaheadSetMultiple != nullptr) planners_.lookaheadSetMultiple(1.0);
  DrvSetParameter(DRV_PARAM_SPEED_MULTIPLE, kDriverMultipleOne);
}

int CCommandScheduler::GetMultipleMode() const { return multipleMode_.load(std::memory_order_acquire); }

void CCommandScheduler::SetMultiple(double multiple) {
  switch (multipleMode_.load(std::memory_order_acquire)) {
    case CMD_MODE_HOST_MULTIPLE:
      if (planners_.lookaheadSetMultiple != nullptr) planners_.lookaheadSetMultiple(multiple);
      break;
    case CMD_MODE_DRIVER_MULTIPLE:
      DrvSetParameter(DRV_PARAM_SPEED_MULTIPLE, SaturatingTruncate(multiple * kDriverMultipleScale));
      break;
    default:
      break;
  }
}
