// Command list admission: what each list state queues, lets run at once or refuses.
#include "api/command_list.h"

#include "card/card_controller.h"
#include "card/error_record.h"
#include "kvt_codes.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

uint32_t AxisBit(int axis) { return 1u << (axis - 1); }

bool IsListAxisNumber(int axis) { return axis >= 1 && axis <= CCommandList::kListAxes; }

bool IsArcCode(uint32_t code) { return code == ARC_CENTER || code == FAST_ARC_CENTER || code == ARC_FINAL; }

bool IsLookaheadOnlySetting(uint32_t code) {
  switch (code) {
    case SET_TAN_STOPANGLE:
    case SET_TAN_IO:
    case SET_TAN_TUNE:
    case SET_TAN_INITPOS:
    case C_SET_MAX_ACCEL:
    case C_SET_CURVE_VERTEX:
    case C_SET_VECTOR_PROFILE:
      return true;
    default:
      return false;
  }
}

// Lookahead item: NODE_LOOKAHEAD_ITEM added to the marks, routed buffered and lookahead.
void MarkLookahead(CCommandNode* node) {
  node->SetListMarks(node->GetListMarks() | NODE_LOOKAHEAD_ITEM);
  node->SetRouteFlags(ROUTE_BUFFERED | ROUTE_LOOKAHEAD);
}

// The controller's list-open flag and card 1's list-running flag of a list opened for recording.
void MarkListOpen(const CommandListHooks& hooks) {
  if (hooks.setListOpen != nullptr) hooks.setListOpen(1);
  if (hooks.setListFlag != nullptr) hooks.setListFlag(1, LIST_FLAG_RUNNING, 1);
}

void RaiseListError(uint32_t code, int32_t error, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0) {
  RaiseError(code, error, {p1, p2, p3, p4});
}

}  // namespace

void CCommandList::SetHooks(const CommandListHooks& hooks) {
  Lock lock(lock_);
  hooks_ = hooks;
}

int CCommandList::AddNode(CCommandNode* node) {
  if (node == nullptr) return LIST_REFUSED;
  Lock lock(lock_);
  switch (CMD_GROUP(node->GetCode())) {
    case CMD_GROUP_MOTION:
      return AddMotion(node);
    case CMD_GROUP_SETTING:
      return AddSetting(node);
    case CMD_GROUP_CONTROL:
      return AddDelay(node);
    case CMD_GROUP_OUTPUT:
      return AddOutput(node);
    default:
      return LIST_RUN_NOW;
  }
}

int CCommandList::AddMotion(CCommandNode* node) {
  const uint32_t code = node->GetCode();
  const uint32_t kind = CMD_MOVE_KIND(code);
  // Velocity and homing moves are never planned on the host: refused inside a list whether or
  // not they carry the listable mark.
  if ((state_ == LIST_STATE_OPEN || state_ == LIST_STATE_LOOKAHEAD) &&
      (kind == CMD_MOVE_VELOCITY || kind == CMD_MOVE_HOMING)) {
    return LIST_REFUSED;
  }
  if ((node->GetListMarks() & NODE_LISTABLE) == 0) return LIST_RUN_NOW;
  switch (state_) {
    case LIST_STATE_OPEN:
      return CheckOpenListAxes(node);
    case LIST_STATE_LOOKAHEAD:
      return AddLookaheadMotion(node);
    case LIST_STATE_CLOSED:
      if (IsArcCode(code)) {
        // The engine has no arc command: the worker plays arcs, on list axes only.
        const int a = node->GetInt(1);
        const int b = node->GetInt(2);
        if (!IsListAxisNumber(a) || !IsListAxisNumber(b)) {
          RaiseListError(code, ERR_AXIS, a, b);
          return LIST_REFUSED;
        }
        return Queue(node);
      }
      return CheckDirectAxes(node);
    default:
      return LIST_REFUSED;
  }
}

int CCommandList::CheckOpenListAxes(CCommandNode* node) {
  const uint32_t code = node->GetCode();
  const uint32_t kind = CMD_MOVE_KIND(code);
  if (kind != CMD_MOVE_POINT && kind != CMD_MOVE_ARC_CENTER && kind != CMD_MOVE_ARC_FINAL) return LIST_REFUSED;
  const int n = static_cast<int>(CMD_AXIS_COUNT(code));
  // Every axis is checked before any joins, so a refused move leaves the list as it was. With
  // all list axes in 1-4, a list's moves always share one group of four.
  uint32_t bits = 0;
  for (int i = 1; i <= n; ++i) {
    const int axis = node->GetInt(i);
    if (!IsListAxisNumber(axis)) {
      auto axisParam = [&](int k) { return k <= n ? node->GetInt(k) : 0; };
      RaiseListError(code, ERR_AXIS, axisParam(1), axisParam(2), axisParam(3), axisParam(4));
      return LIST_REFUSED;
    }
    bits |= AxisBit(axis);
  }
  openAxisMask_ |= bits;
  for (int i = 1; i <= n; ++i) SetListAxis(node->GetInt(i));
  node->SetRouteFlags(ROUTE_BUFFERED);
  return Queue(node);
}

int CCommandList::AddLookaheadMotion(CCommandNode* node) {
  const uint32_t code = node->GetCode();
  if (code != CON_LINE2 && code != ARC_CENTER) {
    return RefuseToErrorState(0, ERR_LOOKAHEAD_MOTION);
  }
  const int a = node->GetInt(1);
  const int b = node->GetInt(2);
  if (CheckLookaheadPair(a, b) != 1) return RefuseToErrorState(code, ERR_AXIS, a, b);
  if (code == ARC_CENTER && tangentMode_ == 1) return RefuseToErrorState(code, ERR_LOOKAHEAD_MOTION);
  if (lookaheadAxisMask_ == 0) {
    lookaheadAxisMask_ = AxisBit(a) | AxisBit(b);
    openAxisMask_ |= lookaheadAxisMask_;
  }
  SetListAxis(a);
  SetListAxis(b);
  MarkLookahead(node);
  if (code == CON_LINE2 && tangentMode_ == 1) node->SetRouteFlags(ROUTE_BUFFERED | ROUTE_LOOKAHEAD | ROUTE_TANGENT);
  return Queue(node);
}

// 1 when a and b may carry the contour: two different list axes, the contour's own once it has some.
int CCommandList::CheckLookaheadPair(int a, int b) {
  if (!IsListAxisNumber(a) || !IsListAxisNumber(b) || a == b) return -1;
  if (lookaheadAxisMask_ == 0) return 1;
  const uint32_t pair = AxisBit(a) | AxisBit(b);
  return (lookaheadAxisMask_ & pair) == pair ? 1 : -1;
}

int CCommandList::CheckDirectAxes(const CCommandNode* node) const {
  const uint32_t code = node->GetCode();
  const uint32_t kind = CMD_MOVE_KIND(code);
  const int n = static_cast<int>(CMD_AXIS_COUNT(code));
  if (kind == CMD_MOVE_ARC_CENTER || kind == CMD_MOVE_ARC_FINAL) {
    return IsListAxis(node->GetInt(1)) || IsListAxis(node->GetInt(2)) ? LIST_REFUSED : LIST_RUN_NOW;
  }
  // Velocity and homing moves carry (axis, direction) pairs.
  const bool pairs = kind == CMD_MOVE_VELOCITY || kind == CMD_MOVE_HOMING;
  for (int i = 0; i < n; ++i) {
    if (IsListAxis(node->GetInt(pairs ? 2 * i + 1 : i + 1))) return LIST_REFUSED;
  }
  return LIST_RUN_NOW;
}

int CCommandList::AddSetting(CCommandNode* node) {
  if ((node->GetListMarks() & NODE_LISTABLE) == 0) return LIST_RUN_NOW;
  const uint32_t code = node->GetCode();
  switch (code) {
    case OPEN_LIST:
      if (state_ != LIST_STATE_CLOSED) return RefuseToErrorState(code, ERR_LIST_STATE);
      if (hooks_.resetTangentFollower != nullptr) hooks_.resetTangentFollower();
      // The follower's reset switched following off: the new list's SET_TAN_FLAG 1 is a change.
      tangentMode_ = 0;
      if (hooks_.listOpened != nullptr) hooks_.listOpened();
      nodeQueue_.RemoveAll();
      MarkListOpen(hooks_);
      state_ = LIST_STATE_OPEN;
      node->SetRouteFlags(ROUTE_BUFFERED);
      return LIST_RUN_NOW;  // the engine carries OPEN_LIST out as well
    case CLOSE_LIST:
      if (state_ != LIST_STATE_OPEN) {
        RaiseListError(code, ERR_LIST_STATE);
        return LIST_REFUSED;
      }
      state_ = LIST_STATE_CLOSED;
      if (hooks_.setListOpen != nullptr) hooks_.setListOpen(0);
      node->SetRouteFlags(ROUTE_BUFFERED);
      return Queue(node);  // behind the list's commands; the queue plays to its end
    case ADD_LIST: {
      const bool somethingToPlay =
          nodeQueue_.GetCount() > 0 || (hooks_.isFifoBusy != nullptr && hooks_.isFifoBusy() != 0);
      if (state_ != LIST_STATE_CLOSED || !somethingToPlay) return RefuseToErrorState(code, ERR_LIST_STATE);
      // Marked open as OPEN_LIST marks it, so the worker's list end cannot end a list that is
      // being recorded again.
      MarkListOpen(hooks_);
      state_ = LIST_STATE_OPEN;
      node->SetRouteFlags(ROUTE_BUFFERED);
      return LIST_RUN_NOW;
    }
    case START_LOOKAHEAD:
      if (state_ != LIST_STATE_OPEN) return RefuseToErrorState(code, ERR_LOOKAHEAD_STATE);
      state_ = LIST_STATE_LOOKAHEAD;
      MarkLookahead(node);
      return Queue(node);
    case END_LOOKAHEAD:
      if (state_ != LIST_STATE_LOOKAHEAD) return RefuseToErrorState(code, ERR_LOOKAHEAD_STATE);
      state_ = LIST_STATE_OPEN;
      MarkLookahead(node);
      return Queue(node);
    case SET_TAN_FLAG: {
      if (state_ != LIST_STATE_LOOKAHEAD) return RefuseToErrorState(code, ERR_LOOKAHEAD_ONLY);
      const bool on = node->GetInt(1) != 0;
      if (on == (tangentMode_ == 1)) return LIST_RUN_NOW;  // no change: a plain setting
      MarkLookahead(node);
      tangentMode_ = on ? 1 : 0;
      if (on) SetListAxis(3);  // the tangential (knife) axis
      return Queue(node);
    }
    case SET_ELLIPSE_RATIO:
    case SET_S_CURVE:
      return Queue(node);  // only the worker thread carries these out
    default:
      break;
  }
  if (IsLookaheadOnlySetting(code)) {
    if (state_ != LIST_STATE_LOOKAHEAD) return RefuseToErrorState(code, ERR_LOOKAHEAD_ONLY);
    MarkLookahead(node);
    return Queue(node);
  }
  switch (state_) {
    case LIST_STATE_OPEN:
    case LIST_STATE_LOOKAHEAD:
      return Queue(node);
    case LIST_STATE_CLOSED:
      return LIST_RUN_NOW;
    default:
      return LIST_REFUSED;
  }
}

int CCommandList::AddDelay(CCommandNode* node) {
  if (node->GetCode() != DELAY_TIME) return LIST_RUN_NOW;
  switch (state_) {
    case LIST_STATE_OPEN:
      node->SetListMarks(NODE_LISTABLE);
      node->SetRouteFlags(ROUTE_BUFFERED);
      return Queue(node);
    case LIST_STATE_LOOKAHEAD:
      node->SetListMarks(NODE_LISTABLE | NODE_LOOKAHEAD_ITEM);
      node->SetRouteFlags(ROUTE_BUFFERED | ROUTE_LOOKAHEAD);
      return Queue(node);
    default:
      return LIST_REFUSED;  // a dwell exists only inside a list
  }
}

int CCommandList::AddOutput(CCommandNode* node) {
  const uint32_t code = node->GetCode();
  if (code != OUTPORT_BYTE && code != OUTPORT_BIT) return LIST_RUN_NOW;
  switch (state_) {
    case LIST_STATE_OPEN:
      node->SetRouteFlags(ROUTE_BUFFERED);
      return Queue(node);
    case LIST_STATE_LOOKAHEAD:
      MarkLookahead(node);
      return Queue(node);
    case LIST_STATE_CLOSED:
      return LIST_RUN_NOW;
    default:
      return LIST_REFUSED;
  }
}

int CCommandList::Queue(CCommandNode* node) {
  nodeQueue_.AddTail(node);
  return LIST_QUEUED;
}

int CCommandList::RefuseToErrorState(uint32_t code, int32_t error, int32_t p1, int32_t p2) {
  RaiseListError(code, error, p1, p2);
  state_ = LIST_STATE_ERROR;
  return LIST_REFUSED;
}

void CCommandList::SetListAxis(int axis) const {
  if (hooks_.setListAxis != nullptr) hooks_.setListAxis(axis);
}

bool CCommandList::IsListAxis(int axis) const {
  return hooks_.isListAxis != nullptr && hooks_.isListAxis(axis) != 0;
}

int CCommandList::PopFront(ListRecord* out) {
  if (out == nullptr) return 0;
  Lock lock(lock_);
  const CListNode* head = nodeQueue_.GetHead();
  if (head == nullptr) {
    *out = ListRecord{};
    return 0;
  }
  // Only AddNode appends, and it takes command nodes only.
  *out = MakeListRecord(*static_cast<const CCommandNode*>(head));
  nodeQueue_.RemoveHead();
  return 1;
}

void CCommandList::Clear() {
  Lock lock(lock_);
  nodeQueue_.RemoveAll();
}

void CCommandList::Reset() {
  Lock lock(lock_);
  nodeQueue_.RemoveAll();
  state_ = LIST_STATE_CLOSED;
  if (hooks_.setListOpen != nullptr) hooks_.setListOpen(0);
  openAxisMask_ = 0;
  lookaheadAxisMask_ = 0;
}

int CCommandList::EndRunIfIdle() {
  Lock lock(lock_);
  if (hooks_.isListActive == nullptr || hooks_.isListActive() != 0) return 0;
  if (hooks_.clearListRun != nullptr) hooks_.clearListRun();
  openAxisMask_ = 0;
  lookaheadAxisMask_ = 0;
  return 1;
}

int CCommandList::Count() const {
  Lock lock(lock_);
  return nodeQueue_.GetCount();
}

void CCommandList::ClearAxisMasks() {
  Lock lock(lock_);
  openAxisMask_ = 0;
  lookaheadAxisMask_ = 0;
}

int32_t CCommandList::State() const {
  Lock lock(lock_);
  return state_;
}

uint32_t CCommandList::OpenAxisMask() const {
  Lock lock(lock_);
  return openAxisMask_;
}

uint32_t CCommandList::LookaheadAxisMask() const {
  Lock lock(lock_);
  return lookaheadAxisMask_;
}

int32_t CCommandList::TangentMode() const {
  Lock lock(lock_);
  return tangentMode_;
}
