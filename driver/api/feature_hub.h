// The feature hub: takes the nodes of the eighteen hub codes to the library-side axis services,
// runs their periodic passes once per timer tick, answers whether a service is busy with an
// axis, and writes single card and axis registers for the services.
#pragma once

#include <cstdint>
#include <mutex>

#include "api/feature_services.h"
#include "card/axis_register_set.h"
#include "card/card_register_set.h"

class CCommandNode;

class CFeatureHub {
 public:
  static constexpr int kAxes = 16;
  static constexpr int kCards = 4;
  // What the followers' node handlers give their services (pulses per second).
  static constexpr double kHandwheelSpeed = 500.0;
  static constexpr double kGearSpeed = 1000.0;
  // SET_TAN_AXIS always makes axis 3 the tangential axis, turning in the positive direction.
  static constexpr int kTangentAxis = 3;
  static constexpr int kTangentDirection = 1;
  // SET_SOFTLIMIT compares the position counter, whatever source the node names.
  static constexpr int kSoftLimitSource = 0;

  CFeatureHub() = default;
  virtual ~CFeatureHub();
  CFeatureHub(const CFeatureHub&) = delete;
  CFeatureHub& operator=(const CFeatureHub&) = delete;

  // The handler of the node's code (calling thread); 1 for a hub code, whatever the service
  // answered, else 0 (also for null). The node stays the caller's.
  int Dispatch(CCommandNode* node);

  // The services' periodic passes in the order soft limits, in-position correction, homing
  // supervision, target change (worker thread, every timer tick). 0.
  int PeriodicUpdate();
  // A service has a periodic pass installed (PeriodicUpdate does something).
  bool HasPeriodicWork() const;
  // 1 when a target change is pending on the axis, its homing is supervised or its in-position
  // check runs; else 0. Any thread.
  int IsAxisServiceActive(int axis);
  // Homing, then in-position correction of the axis ended (worker's stop bookkeeping). 0.
  int CancelAxisServices(int axis);
  // Only the in-position correction of the axis ended. 0.
  int CancelInPosition(int axis);
  // A stop ended the axis's gear or handwheel following: the follower switches it off, so it
  // takes moves again (worker's motion-end step). 0.
  int EndFollowing(int axis);
  // Another axis on the axis's card follows by a numerator other than this one: 1, else 0.
  // The card has one following ratio. Called with the gear and handwheel slot locks held (see
  // LockFollowers) up to the Submit of the enable, so that no other enable comes between.
  int FollowRatioConflict(int axis, int numerator);
  // Both followers' slot locks, taken gear before handwheel.
  struct FollowerLocks {
    std::unique_lock<std::recursive_mutex> gear;
    std::unique_lock<std::recursive_mutex> handwheel;
  };
  FollowerLocks LockFollowers();
  // The tangential axis's last angle in degrees; 0.0 while no follower is installed.
  double TangentLastAngle();

  // Writes one card register at once: only CARD_REG_CONTROL, OUTPUTS, SFR_INPUTS,
  // SIGNAL_CONFIG, WATCHDOG_TIME, 536, GEAR_NUMERATOR, GEAR_DENOMINATOR and INT_CONFIG; a mask
  // of 0 writes the whole value, any other mask only its bits of the register as the command
  // engine holds it. 0; -1 (nothing written) for a card outside 1..4 or another offset.
  int WriteCardRegister(int card, int offset, int32_t value, uint32_t mask);
  // The same for the axis register at a window offset (a multiple of 4 up to
  // AXIS_REG_POSERR_LIMIT). Only this register is written: registers of earlier hub writes are
  // not written again. The engine's result; -1 (nothing written) for a bad axis or offset.
  int WriteAxisRegister(int axis, int offset, int32_t value, uint32_t mask);

  // The services, in the hub's member order; each part installs its table at load.
  CServiceSlot<InterruptService>& Interrupts() { return interrupts_; }
  CServiceSlot<TangentService>& Tangent() { return tangent_; }
  CServiceSlot<GearService>& Gear() { return gear_; }
  CServiceSlot<HandwheelService>& Handwheel() { return handwheel_; }
  CServiceSlot<SoftLimitService>& SoftLimits() { return softLimits_; }
  CServiceSlot<PosErrLimitService>& PosErrLimit() { return posErrLimit_; }
  CServiceSlot<PosChangeService>& PosChange() { return posChange_; }
  CServiceSlot<HomingService>& Homing() { return homing_; }
  CServiceSlot<InPositionService>& InPosition() { return inPosition_; }

 private:
  void OnTangent(const CCommandNode& node);
  void OnInterrupt(const CCommandNode& node);
  void OnHandwheel(const CCommandNode& node);
  void OnGear(const CCommandNode& node);
  void OnHomeMode(const CCommandNode& node);
  void OnSoftLimit(const CCommandNode& node);
  void OnPosErrLimit(const CCommandNode& node);
  void OnInputMode(const CCommandNode& node);
  void OnChangePos(const CCommandNode& node);
  void OnDriveSpeed(CCommandNode* node);

  CServiceSlot<InterruptService> interrupts_;
  // The hub's own shadows of the single-register writes, under writeLock_.
  std::mutex writeLock_;
  CAxisRegisterSet axisShadows_[kAxes];
  CCardRegisterSet cardShadows_[kCards];
  CServiceSlot<GearService> gear_;
  CServiceSlot<HandwheelService> handwheel_;
  CServiceSlot<SoftLimitService> softLimits_;
  CServiceSlot<PosErrLimitService> posErrLimit_;
  CServiceSlot<PosChangeService> posChange_;
  CServiceSlot<HomingService> homing_;
  CServiceSlot<InPositionService> inPosition_;
  // The tangential follower lives with the host planners; the hub only forwards its settings.
  CServiceSlot<TangentService> tangent_;
};
