// The scheduler's host-player entries on the library's motion interpreter.
#include "trajectory/host_list_player.h"

namespace {

void ResetForCommand() { theMotionInterpreter.ResetForCommand(); }
int Execute(ListRecord* record) { return theMotionInterpreter.Execute(record); }
void Abort() { theMotionInterpreter.Abort(); }
void DecelStop() { theMotionInterpreter.DecelStop(); }
void Pause() { theMotionInterpreter.Pause(); }
void Resume() { theMotionInterpreter.Resume(); }
void EndListPause() { theMotionInterpreter.EndListPause(); }

}  // namespace

// The entries hold no state of their own and all act on the one global interpreter, so every copy
// of this table drives the same motion. Results of execute reach the scheduler unchanged, busy
// included.
HostListPlayer MotionInterpreterPlayer() {
  HostListPlayer player;
  player.resetForCommand = ResetForCommand;
  player.execute = Execute;
  player.abort = Abort;
  player.decelStop = DecelStop;
  player.pause = Pause;
  player.resume = Resume;
  player.endListPause = EndListPause;
  return player;
}
