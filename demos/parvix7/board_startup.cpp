// Board start-up.
#include "board_startup.h"

#include <QString>

#include "KVT6430.h"
#include "parvix7_globals.h"
#include "ui/ui_services.h"

namespace {

// Detects the axes, initialises the cards and then sets up the signals card by card, in that
// order. A result of zero or less from either of the first two steps shows a message and ends the
// start-up. If init_board is the one that fails, theTotalAxes is already set.
constexpr int kAxesPerCard = 4;

void ShowStartupError(const char* format) {
  const QString text = QString::asprintf(format, static_cast<unsigned>(get_last_err()));
  ui::UiServices().MessageBox(nullptr, text, QString(), ui::MB_OK);
}

// Logic 0 and enabled: limits, home and slow-down on the four axes, the alarm on the first only.
void SetUpCardSignals(int card) {
  // Axes count from 1 across all cards: card 0 has 1 to 4, card 1 has 5 to 8. The logic levels
  // come before the enables, so no input is switched on with its level still unset.
  const int first = kAxesPerCard * card + 1;
  for (int a = first; a < first + kAxesPerCard; ++a) set_org_logic(a, 0);
  for (int a = first; a < first + kAxesPerCard; ++a) set_el_logic(a, 0);
  for (int a = first; a < first + kAxesPerCard; ++a) set_sd_logic(a, 0);
  set_alm_logic(first, 0);
  for (int a = first; a < first + kAxesPerCard; ++a) enable_el(a, 1);
  for (int a = first; a < first + kAxesPerCard; ++a) enable_org(a, 1);
  for (int a = first; a < first + kAxesPerCard; ++a) enable_sd(a, 1);
  enable_alm(first, 1);
}

}  // namespace

void RunBoardStartup() {
  const int axes = auto_set();
  if (axes <= 0) return ShowStartupError("自动设置错误!  %x");
  theTotalAxes = axes;
  const int cards = init_board();
  if (cards <= 0) return ShowStartupError("初始化错误!  %x");
  theCardCount = cards;
  for (int k = 0; k < theCardCount; ++k) SetUpCardSignals(k);
}
