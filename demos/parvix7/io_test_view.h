// The I/O test view (form 132): the inputs of one card as lamps, its 24 outputs as buttons, the
// logic level of its dedicated inputs and the enables of its limit, home, slow-down and alarm
// inputs.
#pragma once

#include "indicator.h"
#include "ui/form_view.h"

class CParvix7Doc;
class QComboBox;
namespace ui {
class CBitmapButton;
}

constexpr int IDC_IO_CARD_COUNT = 1000;
constexpr int IDC_IO_CARD_LIST = 1001;
constexpr int IDC_IO_ALARM_LAMP = 1034;
constexpr int IDC_IO_ALARM_ENABLE = 1074;
constexpr int IDC_IO_LOW_ACTIVE = 1081;
constexpr int IDC_IO_HIGH_ACTIVE = 1082;
constexpr int kIoTimer = 1;
constexpr int kIoTimerMs = 100;
constexpr int kOutputCount = 24;
constexpr int kGeneralInputCount = 19;

// Control ids by output 1..24, general input 1..19 and axis 1..4 of the card (index 0 = 1).
extern const int kOutputButtonIds[kOutputCount];
extern const int kGeneralInputLampIds[kGeneralInputCount];
extern const int kHomeLampIds[4], kPosLimitLampIds[4], kNegLimitLampIds[4], kSlowDownLampIds[4];
extern const int kHomeEnableIds[4], kLimitEnableIds[4], kSlowDownEnableIds[4];

// One set for the whole program, not one per card.
extern int theInputLevel;  // 0 low level active, 1 high level active
extern int theAlarmEnable;
extern int theHomeEnable[4];
extern int theLimitEnable[4];
extern int theSlowDownEnable[4];

class CIOTestView : public ui::CFormView {
  Q_OBJECT
 public:
  CIOTestView(CParvix7Doc& document, QWidget* parent);
  void OnInitialUpdate() override;

  void OnOutput(int n);
  void OnInputLevel(int level);
  void OnEnable(int id);
  void OnCardChanged();

  Indicator* Lamp(int id) const { return Control<Indicator>(id); }
  ui::CBitmapButton* OutputButton(int n) const;
  int inputLevel = 0;  // the radios' value

 protected:
  void OnTimer(int id) override;
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  // The card list's text as a number, stored as the current card.
  int TakeCurrentCard();
  // The per-card output states of a card that has them; null for any other number.
  int* OutputStates(int card) const;
  void ShowOutput(int n, int state);

  CParvix7Doc& doc_;
  QComboBox* cardList_ = nullptr;
};
