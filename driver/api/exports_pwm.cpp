// The PWM output of a card: its enable, frequency and duty ratio, written on the calling thread.
//
// The PWM shares the card's fourth channel, which must be at rest and is held by MODE_PWM while
// it is on. Each card keeps its frequency and ratio; one call's store and writes run under that
// card's lock, so two calls cannot leave the high time of one with the period of the other.
#include <cmath>

#include "KVT6430.h"
#include "api/export_checks.h"
#include "api/export_frame.h"
#include "api/pwm_settings.h"
#include "card/card_controller.h"
#include "card/card_register_set.h"
#include "card/card_system.h"
#include "card/command_engine.h"
#include "card/device_layer.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

constexpr int kEntryAxis = 1;
constexpr int kPwmAxisOfCard = 4;  // the card's fourth axis carries the PWM
// CARD_REG_CONTROL bits 26 and 27 switch the PWM output on.
constexpr uint32_t kControlPwmBits = 0x0C000000;
constexpr double kCardClock = 33300000.0;  // card clocks per second
constexpr double kMinFrequency = 2.0;      // Hz
constexpr double kMaxFrequency = 1000000.0;

bool ValidCard(int cardno) { return cardno >= 1 && cardno <= theCardSystem.GetCardCount(); }

// A clock count of the period or high time: truncated, within the register.
int ClockCount(double clocks) { return SaturatingTruncate(clocks); }

}  // namespace

extern "C" {

int enable_pwm(int cardno, int en) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({kEntryAxis}, ENABLE_PWM)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(ENABLE_PWM, ERR_CARD, {cardno, en});
    if (en != 0 && en != 1) return Refuse(ENABLE_PWM, ERR_PARAM, {cardno, en});
    const int axis = cardno * kPwmAxisOfCard;
    CCardController& controller = theCardSystem.Controller();
    if (controller.CheckMoveAllowed(axis, ENABLE_PWM) != 1) return kRefused;
    if (controller.CheckModeInterlock(axis, ENABLE_PWM, en) != 0) return kRefused;
    CCardRegisterSet set;
    set.Set(CARD_INDEX_CONTROL, en == 1 ? static_cast<int32_t>(kControlPwmBits) : 0);
    set.writeMask[CARD_INDEX_CONTROL] = kControlPwmBits;
    return thePwmSettings.With(cardno, [&](CPwmSettings::Card&) {
      theCardSystem.Engine().WriteCardSet(cardno, set);
      return 0;
    });
  });
}

int set_pwm_freq(int cardno, double freq) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({kEntryAxis}, SET_PWM_FREQ)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(SET_PWM_FREQ, ERR_CARD, {cardno, ErrorParam(freq)});
    if (!FiniteWithin(freq, kMinFrequency, kMaxFrequency)) return Refuse(SET_PWM_FREQ, ERR_PARAM, {cardno, ErrorParam(freq)});
    return thePwmSettings.With(cardno, [&](CPwmSettings::Card& pwm) {
      pwm.frequency = freq;
      const int period = ClockCount(kCardClock / freq);
      // A failed write of either register fails the call; the device layer has recorded it.
      const int periodWritten = CardWriteRegister(cardno, CARD_REG_PWM_PERIOD, period);
      const int highWritten = CardWriteRegister(cardno, CARD_REG_PWM_HIGH, ClockCount(period * pwm.ratio));
      return periodWritten == 0 && highWritten == 0 ? 0 : kRefused;
    });
  });
}

int set_pwm_ratio(int cardno, double ratio) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({kEntryAxis}, SET_PWM_RATIO)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(SET_PWM_RATIO, ERR_CARD, {cardno, ErrorParam(ratio)});
    if (!FiniteWithin(ratio, 0.0, 1.0)) return Refuse(SET_PWM_RATIO, ERR_PARAM, {cardno, ErrorParam(ratio)});
    return thePwmSettings.With(cardno, [&](CPwmSettings::Card& pwm) {
      int period = 0;
      if (CardReadRegister(cardno, CARD_REG_PWM_PERIOD, &period) != 0) return kRefused;  // nothing stored
      pwm.ratio = ratio;
      return CardWriteRegister(cardno, CARD_REG_PWM_HIGH, ClockCount(ratio * period)) == 0 ? 0 : kRefused;
    });
  });
}

}  // extern "C"
