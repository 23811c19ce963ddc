// The PWM output of each card as the library keeps it: frequency and duty ratio, and the lock
// that keeps one call's store and register writes together.
#pragma once

#include <mutex>

class CPwmSettings {
 public:
  static constexpr int kCards = 4;
  static constexpr double kDefaultFrequency = 1000.0;  // Hz
  static constexpr double kDefaultRatio = 0.1;

  struct Card {
    double frequency = kDefaultFrequency;
    double ratio = kDefaultRatio;
  };

  constexpr CPwmSettings() = default;
  virtual ~CPwmSettings();
  CPwmSettings(const CPwmSettings&) = delete;
  CPwmSettings& operator=(const CPwmSettings&) = delete;

  // Runs use(settings of card 1..4) under that card's lock and returns its result; -1 for
  // another card.
  template <class Use>
  int With(int card, Use&& use) {
    if (card < 1 || card > kCards) return -1;
    std::lock_guard<std::mutex> hold(locks_[card - 1]);
    return use(cards_[card - 1]);
  }
  Card Get(int card);  // defaults for a bad card

 private:
  std::mutex locks_[kCards];
  Card cards_[kCards];
};

extern CPwmSettings thePwmSettings;
