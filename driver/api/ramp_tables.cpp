// The custom ramp tables and the copies their nodes carry.
#include "api/ramp_tables.h"

#include <new>

#include "api/command_scheduler.h"
#include "api/export_frame.h"
#include "card/card_system.h"
#include "kvt_codes.h"

constinit CRampTables theRampTables;

RampTable CRampTables::InForce() const {
  std::lock_guard<std::mutex> hold(lock_);
  return inForce_;
}

int CRampTables::CopyCount() const {
  std::lock_guard<std::mutex> hold(lock_);
  return copies_;
}

int CRampTables::Submit(int axis, const RampTable& tables) {
  // Held until the node is queued or carried out, so no other set_ramp frees its copy meanwhile.
  std::lock_guard<std::mutex> hold(lock_);
  Copy* copy = CopyFor(tables);
  if (copy == nullptr) return kRefused;
  inForce_ = tables;
  return SubmitCommand(SET_RAMP, {.ints = {axis},
                                  .pointers = {copy->tables.accel, copy->tables.speed},
                                  .listable = true});
}

CRampTables::Copy* CRampTables::CopyFor(const RampTable& tables) {
  if (newest_ != nullptr && newest_->tables == tables) return newest_;
  if (NoRecordRefersToCopies()) FreeCopies();
  Copy* copy = new (std::nothrow) Copy{tables, newest_};
  if (copy == nullptr) return nullptr;
  newest_ = copy;
  ++copies_;
  return copy;
}

bool CRampTables::NoRecordRefersToCopies() {
  // Only set_ramp makes SET_RAMP nodes, and it holds the lock: with the list empty now, none
  // can be queued until this call ends. A record popped just before may still be playing:
  // CurrentRecord waits for that list step to finish; a record still in work after it keeps
  // every copy.
  const CCommandScheduler& scheduler = theCardSystem.Scheduler();
  if (scheduler.ListCount() != 0) return false;
  (void)scheduler.CurrentRecord();
  return scheduler.ItemInWork() == 0;
}

void CRampTables::FreeCopies() {
  while (newest_ != nullptr) {
    Copy* older = newest_->older;
    delete newest_;
    newest_ = older;
  }
  copies_ = 0;
}
