// The list-item executor: moves with their kept speeds, settings, dwells, position resets and
// outputs of a card-mode list, played on card 1's FIFO.
#include "card/list_item_executor.h"

#include <initializer_list>

#include "api/command_node.h"
#include "api/command_scheduler.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/error_record.h"
#include "kvt_codes.h"

namespace {

// First-slice flag of the packets the executor begins.
constexpr int kFirstSlice = 1;

// General outputs 1-24.
constexpr int kFirstOutputBit = 1;
constexpr int kLastOutputBit = 24;

bool IsFifoAxis(int axis) { return axis >= 1 && axis <= CListItemExecutor::kAxes; }

// A record's engine commands are built in one node, re-coded and re-filled for each; false when
// its parameter arrays could not be allocated.
bool Fill(CCommandNode& node, uint32_t code, const int32_t* ints, int intCount, const double* doubles,
          int doubleCount) {
  node.SetCode(code);
  if (node.AllocInts(intCount) != 1 || node.AllocDoubles(doubleCount) != 1) return false;
  for (int i = 0; i < intCount; ++i) node.SetInt(ints[i], i + 1);
  for (int i = 0; i < doubleCount; ++i) node.SetDouble(doubles[i], i + 1);
  return true;
}

bool Fill(CCommandNode& node, uint32_t code, std::initializer_list<int32_t> ints,
          std::initializer_list<double> doubles) {
  return Fill(node, code, ints.begin(), static_cast<int>(ints.size()), doubles.begin(),
              static_cast<int>(doubles.size()));
}

// Runs the node on the engine as a list command of the buffered bank; the engine's result.
int Run(CCommandNode& node) {
  node.SetListMarks(NODE_LISTABLE);
  node.SetBuffered(true);
  return theCardSystem.Engine().Execute(&node);
}

// A setting node filled and run (its result is of no interest); false when it could not be filled.
bool RunFilled(CCommandNode& node, uint32_t code, std::initializer_list<int32_t> ints,
               std::initializer_list<double> doubles) {
  if (!Fill(node, code, ints, doubles)) return false;
  Run(node);
  return true;
}

}  // namespace

CListItemExecutor::CListItemExecutor() {
  for (int a = 0; a < kAxes; ++a) {
    kept_.conSpeed[a] = kDefaultSpeed;
    kept_.accel[a] = kDefaultAccel;
    kept_.high[a] = kDefaultHighSpeed;
    kept_.start[a] = kDefaultSpeed;
  }
  kept_.vectorConSpeed = kDefaultSpeed;
  kept_.vectorAccel = kDefaultAccel;
  kept_.vectorHigh = kDefaultHighSpeed;
  kept_.vectorStart = kDefaultSpeed;
}

CListItemExecutor::~CListItemExecutor() = default;

int CListItemExecutor::GetLastResult() const { return lastResult_.load(std::memory_order_acquire); }

void CListItemExecutor::Reset() { lastResult_.store(PLAYER_DONE, std::memory_order_release); }

int CListItemExecutor::Execute(const ListRecord* record) {
  const int result = record != nullptr ? Play(*record) : PLAYER_FAILED;
  lastResult_.store(result, std::memory_order_release);
  return result;
}

int CListItemExecutor::Play(const ListRecord& r) {
  // The driver's queue is full: nothing of the record is played, it is offered again.
  if (theCardSystem.Controller().GetDriverFifoState() == kDriverFifoFull) return PLAYER_BUSY;
  switch (CMD_GROUP(r.code)) {
    case CMD_GROUP_MOTION:
      return PlayMove(r);
    case CMD_GROUP_SETTING:
      return PlaySetting(r);
    case CMD_GROUP_CONTROL:
      return PlayControl(r);
    case CMD_GROUP_OUTPUT:
      return PlayOutput(r);
    default:
      return PLAYER_DONE;  // no other group is listed
  }
}

// --- Moves ----------------------------------------------------------------------------------

int CListItemExecutor::PlayMove(const ListRecord& r) {
  switch (r.code) {
    case CON_PMOVE:
    case CON_PMOVE2:
    case CON_PMOVE3:
    case CON_PMOVE4:
    case FAST_PMOVE:
    case FAST_PMOVE2:
    case FAST_PMOVE3:
    case FAST_PMOVE4:
    case CON_LINE2:
    case CON_LINE3:
    case CON_LINE4:
    case FAST_LINE2:
    case FAST_LINE3:
    case FAST_LINE4:
      break;
    default:
      // Arcs, velocity and homing moves have no FIFO form: skipped, so the list goes on.
      RaiseError(r.code, ERR_LOOKAHEAD_MOTION);
      return PLAYER_DONE;
  }
  // Every code above names one to four axes.
  const int count = static_cast<int>(CMD_AXIS_COUNT(r.code));
  uint32_t mask = 0;
  for (int i = 0; i < count; ++i) {
    const int axis = r.ints[i];
    if (!IsFifoAxis(axis)) {
      RaiseError(r.code, ERR_AXIS, {axis});
      return PLAYER_FAILED;
    }
    const uint32_t bit = 1u << (axis - 1);
    if ((mask & bit) != 0) {
      RaiseError(r.code, ERR_AXIS_TWICE, {axis});
      return PLAYER_FAILED;
    }
    mask |= bit;
  }
  CCommandNode node;
  if (!SendMoveSettings(node, r.code, r.ints, count)) return PLAYER_FAILED;
  theCardSystem.Engine().BeginFifoPacket(mask, kFirstSlice);
  if (!Fill(node, r.code, r.ints, count, r.doubles, count)) return PLAYER_FAILED;
  // The engine has recorded why a move it could not append or send failed.
  return Run(node) == 0 ? PLAYER_DONE : PLAYER_FAILED;
}

bool CListItemExecutor::SendMoveSettings(CCommandNode& node, uint32_t code, const int32_t* axes, int count) {
  const KeptValues& k = kept_;
  switch (code) {
    case CON_PMOVE:
    case CON_PMOVE2:
    case CON_PMOVE3:
    case CON_PMOVE4:
      // The maximum speed is the move's own speed, so the speed range follows it.
      for (int i = 0; i < count; ++i) {
        const int axis = axes[i];
        const double speed = k.conSpeed[axis - 1];
        if (!RunFilled(node, SET_MAXSPEED, {axis}, {speed}) || !RunFilled(node, SET_CONSPEED, {axis}, {speed})) {
          return false;
        }
      }
      return true;
    case FAST_PMOVE:
    case FAST_PMOVE2:
    case FAST_PMOVE3:
    case FAST_PMOVE4:
      for (int i = 0; i < count; ++i) {
        const int axis = axes[i];
        const int a = axis - 1;
        if (!RunFilled(node, SET_MAXSPEED, {axis}, {k.high[a]}) ||
            !RunFilled(node, SET_PROFILE, {axis}, {k.start[a], k.high[a], k.accel[a]})) {
          return false;
        }
      }
      return true;
    case CON_LINE2:
    case CON_LINE3:
    case CON_LINE4:
      return RunFilled(node, SET_VECTOR_CONSPEED, {}, {k.vectorConSpeed});
    default:  // the fast lines
      return RunFilled(node, SET_VECTOR_PROFILE, {}, {k.vectorStart, k.vectorHigh, k.vectorAccel});
  }
}

// --- Settings, dwells and outputs -----------------------------------------------------------

int CListItemExecutor::PlaySetting(const ListRecord& r) {
  const int axis = r.ints[0];
  switch (r.code) {
    case SET_CONSPEED:
    case SET_PROFILE:
    case RESET_POS:
      // The kept values and the FIFO serve axes 1-4 only.
      if (!IsFifoAxis(axis)) {
        RaiseError(r.code, ERR_AXIS, {axis});
        return PLAYER_FAILED;
      }
      break;
    default:
      break;
  }
  switch (r.code) {
    case SET_CONSPEED:
      kept_.conSpeed[axis - 1] = r.doubles[0];
      return PLAYER_DONE;
    case SET_PROFILE:
      kept_.start[axis - 1] = r.doubles[0];
      kept_.high[axis - 1] = r.doubles[1];
      kept_.accel[axis - 1] = r.doubles[2];
      return PLAYER_DONE;
    case SET_VECTOR_CONSPEED:
      kept_.vectorConSpeed = r.doubles[0];
      return PLAYER_DONE;
    case SET_VECTOR_PROFILE:
      kept_.vectorStart = r.doubles[0];
      kept_.vectorHigh = r.doubles[1];
      kept_.vectorAccel = r.doubles[2];
      return PLAYER_DONE;
    case RESET_POS:
      return ResetPosition(axis);
    default:
      return PLAYER_DONE;
  }
}

int CListItemExecutor::ResetPosition(int axis) {
  // The position is reset only once the moves before it have been played and the axis is at
  // rest (a status that cannot be read does not hold the list).
  CCardController& controller = theCardSystem.Controller();
  if (controller.IsFifoBusy() != 0 || controller.IsAxisDone(axis) == 0) return PLAYER_BUSY;
  // The engine writes the counters at once, whatever the node's bank.
  CCommandNode node;
  return RunFilled(node, RESET_POS, {axis}, {}) ? PLAYER_DONE : PLAYER_FAILED;
}

int CListItemExecutor::PlayControl(const ListRecord& r) {
  if (r.code != DELAY_TIME) return PLAYER_DONE;
  // The dwell begins once the FIFO has played every move before it and the list axes rest.
  CCardController& controller = theCardSystem.Controller();
  if (controller.IsFifoBusy() != 0 || controller.IsListAxisMoving() == 1) return PLAYER_BUSY;
  // A negative dwell would never count down and hold the list for ever: it is no dwell.
  const int ticks = r.ints[0];
  controller.SetDelayTicks(ticks > 0 ? ticks : 0);
  return PLAYER_DONE;
}

int CListItemExecutor::PlayOutput(const ListRecord& r) {
  if (r.code != OUTPORT_BYTE && r.code != OUTPORT_BIT) return PLAYER_DONE;
  // Only card 1's FIFO is ever run: outputs of another card would never play.
  const int card = r.ints[0];
  if (card != kFifoCard) {
    RaiseError(r.code, ERR_CARD, {card});
    return PLAYER_FAILED;
  }
  if (r.code == OUTPORT_BIT && (r.ints[1] < kFirstOutputBit || r.ints[1] > kLastOutputBit)) {
    RaiseError(r.code, ERR_BIT_NUMBER, {r.ints[1]});
    return PLAYER_FAILED;
  }
  // The engine sends each output word of the buffered node as an output packet of card 1.
  CCommandNode node;
  const int intCount = r.code == OUTPORT_BYTE ? 2 : 3;
  if (!Fill(node, r.code, r.ints, intCount, nullptr, 0)) return PLAYER_FAILED;
  // The engine has recorded why a packet it could not send failed.
  return Run(node) == 0 ? PLAYER_DONE : PLAYER_FAILED;
}
