// A service's stop of an axis or of the list the axis plays.
#include "api/service_stop.h"

#include "api/command_scheduler.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/command_engine.h"

namespace {

// Chooses one of four stops: list mode decides between the whole list and the single axis,
// decelerate decides how it stops. A list is stopped through the scheduler first, then card 1's
// matching stop flag is set.
constexpr int kListCard = 1;

}  // namespace

void StopAxisOrList(int axis, bool decelerate) {
  CCardController& controller = theCardSystem.Controller();
  CCommandScheduler& scheduler = theCardSystem.Scheduler();
  // Exactly 1 counts as list mode; any other answer stops the axis alone.
  const bool list = controller.IsListAxis(axis) == 1;
  if (!decelerate) {
    if (list) {
      scheduler.SuddenStopList();
      controller.SetListStopFlag(kListCard, LIST_STOP_SUDDEN, 1);
    } else {
      theCardSystem.Engine().SuddenStopAxis(axis);
    }
  } else if (list) {
    scheduler.DecelStopList();
    controller.SetListStopFlag(kListCard, LIST_STOP_DECEL, 1);
  } else {
    theCardSystem.Engine().DecelStopAxis(axis);
  }
}
