// The PWM settings of the cards.
#include "api/pwm_settings.h"

constinit CPwmSettings thePwmSettings;

CPwmSettings::~CPwmSettings() = default;

CPwmSettings::Card CPwmSettings::Get(int card) {
  Card copy;
  With(card, [&](const Card& c) {
    copy = c;
    return 0;
  });
  return copy;
}
