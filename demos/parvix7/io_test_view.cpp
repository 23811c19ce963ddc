// I/O test view.
#include "io_test_view.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

#include "KVT6430.h"
#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "ui/data_exchange.h"
#include "ui/generated_bitmaps.h"

// Shows one card's inputs as lamps and sends clicks on outputs, levels and enables to the driver.
// The constructor builds the controls from the id tables, OnInitialUpdate fills them and starts
// the timer, and each tick polls the inputs. Ticks and clicks first take the card number from the
// list, which also renews theCurrentCard. Output states are kept per card in the document, while
// the level and the enables are globals, so both outlast the view when the frame replaces it.
const int kOutputButtonIds[kOutputCount] = {1019, 1051, 1052, 1053, 1054, 1055, 1056, 1057, 1058, 1059, 1060, 1061,
                                            1062, 1063, 1064, 1065, 1066, 1067, 1068, 1069, 1070, 1071, 1072, 1073};
const int kGeneralInputLampIds[kGeneralInputCount] = {1035, 1036, 1037, 1038, 1039, 1040, 1041, 1042, 1043, 1044,
                                                      1045, 1046, 1047, 1048, 1049, 1050, 1080, 1083, 1084};
const int kHomeLampIds[4] = {1075, 1076, 1077, 1078};
const int kPosLimitLampIds[4] = {1079, 1007, 1008, 1009};
const int kNegLimitLampIds[4] = {1010, 1011, 1012, 1013};
const int kSlowDownLampIds[4] = {1014, 1015, 1016, 1017};
const int kHomeEnableIds[4] = {1018, 1023, 1024, 1025};
const int kLimitEnableIds[4] = {1026, 1027, 1028, 1029};
const int kSlowDownEnableIds[4] = {1030, 1031, 1032, 1033};

// In this view OnInitialUpdate only shows these values; the driver calls for them are made when a
// radio or check box is clicked.
int theInputLevel = 0;
int theAlarmEnable = 1;
int theHomeEnable[4] = {1, 1, 1, 1};
int theLimitEnable[4] = {1, 1, 1, 1};
int theSlowDownEnable[4] = {1, 1, 1, 1};

namespace {

constexpr int kStatic = -1;  // labels and group boxes, which nothing looks up
constexpr int kHiddenLampInput = 19;
constexpr int kAlarmBit = 17;  // dedicated-input bit of the alarm

// Axis k (1..4) of card c.
int CardAxis(int card, int k) { return 4 * (card - 1) + k; }

// A reading shown on a lamp: active red, inactive green, refused blue; anything else leaves it.
void ShowReading(Indicator* lamp, int r) {
  // A null lamp is skipped, so OnTimer can pass on each lookup without testing it.
  if (!lamp) return;
  if (r == 1) lamp->SetState(kLampRed);
  if (r == 0) lamp->SetState(kLampGreen);
  if (r == -1) lamp->SetState(kLampBlue);
}

// Gives the zero-based place of id in the table, or -1 when it is absent; 1024 in kHomeEnableIds
// gives 2, the third axis.
int IndexOf(const int* ids, int count, int id) {
  for (int i = 0; i < count; ++i) {
    if (ids[i] == id) return i;
  }
  return -1;
}

}  // namespace

CIOTestView::CIOTestView(CParvix7Doc& document, QWidget* parent)
    : ui::CFormView(IDD_IOTEST_VIEW, parent), doc_(document) {
  // Each label or group box takes the next lower number, so these ids stay distinct and never meet
  // the positive control ids.
  int s = kStatic;
  AddControl(s--, new QLabel(QStringLiteral("当前有")), 7, 9, 25, 8);
  auto* count = new QLineEdit;
  count->setReadOnly(true);
  AddControl(IDC_IO_CARD_COUNT, count, 34, 7, 20, 12);
  AddControl(s--, new QLabel(QStringLiteral("张卡")), 57, 9, 20, 8);
  AddControl(s--, new QLabel(QStringLiteral("测试第几张卡：")), 90, 9, 58, 8);
  cardList_ = new QComboBox;
  AddControl(IDC_IO_CARD_LIST, cardList_, 150, 7, 40, 12);
  connect(cardList_, &QComboBox::currentIndexChanged, this, [this] { OnCardChanged(); });

  auto* levels = new QButtonGroup(this);
  for (int id : {IDC_IO_LOW_ACTIVE, IDC_IO_HIGH_ACTIVE}) {
    auto* r = new QRadioButton(id == IDC_IO_LOW_ACTIVE ? QStringLiteral("低电平有效") : QStringLiteral("高电平有效"));
    AddControl(id, r, id == IDC_IO_LOW_ACTIVE ? 230 : 300, 8, 65, 10);
    levels->addButton(r);
    // clicked comes from the user's action, not from setting the button in code, so showing the
    // stored level does not write it to the card. The check boxes below rely on the same.
    connect(r, &QRadioButton::clicked, this, [this, id] { OnInputLevel(id == IDC_IO_LOW_ACTIVE ? 0 : 1); });
  }

  auto lamp = [this](int id, int x, int y) {
    auto* l = new Indicator;
    AddControl(id, l, x, y, 18, 14);
  };
  auto check = [this](int id, int x, int y) {
    auto* c = new QCheckBox;
    AddControl(id, c, x, y, 12, 10);
    connect(c, &QCheckBox::clicked, this, [this, id] { OnEnable(id); });
  };
  AddControl(s--, new QGroupBox(QStringLiteral("专用输入信号")), 7, 24, 300, 100);
  AddControl(s--, new QLabel(QStringLiteral("原点    有效          正限位  负限位    有效          减速    有效")), 35, 34,
             200, 8);
  for (int k = 0; k < 4; ++k) {
    const int y = 46 + 18 * k;
    AddControl(s--, new QLabel(QStringLiteral("%1轴：").arg(k + 1)), 12, y + 4, 20, 8);
    // Under the column captions.
    lamp(kHomeLampIds[k], 33, y);
    check(kHomeEnableIds[k], 63, y + 3);
    lamp(kPosLimitLampIds[k], 100, y);
    lamp(kNegLimitLampIds[k], 127, y);
    check(kLimitEnableIds[k], 160, y + 3);
    lamp(kSlowDownLampIds[k], 192, y);
    check(kSlowDownEnableIds[k], 221, y + 3);
  }
  AddControl(s--, new QLabel(QStringLiteral("报警：")), 250, 50, 25, 8);
  lamp(IDC_IO_ALARM_LAMP, 275, 46);
  check(IDC_IO_ALARM_ENABLE, 279, 64);

  AddControl(s--, new QGroupBox(QStringLiteral("通用输入信号")), 7, 128, 393, 44);
  for (int i = 0; i < kGeneralInputCount; ++i) {
    const int x = 12 + 20 * i;
    lamp(kGeneralInputLampIds[i], x, 138);
    // Padded with a zero to two digits: input 1 is labelled 01.
    auto* label = new QLabel(QStringLiteral("%1").arg(i + 1, 2, 10, QLatin1Char('0')));
    AddControl(s--, label, x + 4, 155, 12, 8);
    // The control is hidden rather than left out, so OnTimer can still look up and set all 19
    // lamps.
    if (i + 1 == kHiddenLampInput) {
      label->hide();
      Lamp(kGeneralInputLampIds[i])->hide();
    }
  }

  AddControl(s--, new QGroupBox(QStringLiteral("24路通用输出信号")), 7, 176, 393, 64);
  for (int n = 1; n <= kOutputCount; ++n) {
    auto* b = new ui::CBitmapButton;
    // Twelve buttons to a row: output 13 gives column 0 and row 1, placed at x 12, y 212.
    const int column = (n - 1) % 12, row = (n - 1) / 12;
    AddControl(kOutputButtonIds[n - 1], b, 12 + 30 * column, 188 + 24 * row, 23, 20);
    connect(b, &QPushButton::clicked, this, [this, n] { OnOutput(n); });
  }
}

ui::CBitmapButton* CIOTestView::OutputButton(int n) const {
  // The range test guards the table index; ShowOutput uses the result unchecked, so it must be
  // given 1..24.
  return n >= 1 && n <= kOutputCount ? Control<ui::CBitmapButton>(kOutputButtonIds[n - 1]) : nullptr;
}

void CIOTestView::DoDataExchange(ui::CDataExchange& dx) {
  dx.Radio(IDC_IO_LOW_ACTIVE, IDC_IO_HIGH_ACTIVE, inputLevel);
}

int* CIOTestView::OutputStates(int card) const {
  // Only cards 1..4 have stored states: with no card the list reads 0.
  return card >= 1 && card <= 4 ? doc_.outputStates[card - 1] : nullptr;
}

void CIOTestView::ShowOutput(int n, int state) {
  // A state other than 0 or 1 leaves the present picture.
  if (state == 0) OutputButton(n)->LoadBitmaps(ui::IDB_OUT_RED);
  if (state == 1) OutputButton(n)->LoadBitmaps(ui::IDB_OUT_GREEN);
}

void CIOTestView::OnInitialUpdate() {
  Control<QLineEdit>(IDC_IO_CARD_COUNT)->setText(QString::asprintf("%d", theCardCount));
  {
    // Without the blocker the first added item would select card 1, and OnCardChanged would put 1
    // into theCurrentCard and write that card's outputs.
    const QSignalBlocker quiet(cardList_);  // filling the list is not a card switch
    cardList_->clear();
    if (theCardCount >= 1 && theCardCount <= 4) {
      for (int c = 1; c <= theCardCount; ++c) cardList_->addItem(QString::number(c));
    }
    // The index is one less than the card number; a current card of 0 gives -1, which selects
    // nothing.
    cardList_->setCurrentIndex(theCurrentCard - 1);
  }
  for (QWidget* w : findChildren<Indicator*>()) static_cast<Indicator*>(w)->LoadBitmaps(ui::IDB_LAMP_RED, ui::IDB_LAMP_GREEN, ui::IDB_LAMP_BLUE);
  // Only the pictures are set from the stored states here; no output is written, unlike in
  // OnCardChanged.
  if (const int* states = OutputStates(theCurrentCard)) {
    for (int n = 1; n <= kOutputCount; ++n) ShowOutput(n, states[n - 1]);
  }
  Control<QCheckBox>(IDC_IO_ALARM_ENABLE)->setChecked(theAlarmEnable != 0);
  for (int k = 0; k < 4; ++k) {
    Control<QCheckBox>(kHomeEnableIds[k])->setChecked(theHomeEnable[k] != 0);
    Control<QCheckBox>(kLimitEnableIds[k])->setChecked(theLimitEnable[k] != 0);
    Control<QCheckBox>(kSlowDownEnableIds[k])->setChecked(theSlowDownEnable[k] != 0);
  }
  // Has to come before UpdateData(false), which puts the member on the radios; a newly made view
  // would otherwise show its initial 0.
  inputLevel = theInputLevel;
  SetTimer(kIoTimer, kIoTimerMs);
  UpdateData(false);
}

int CIOTestView::TakeCurrentCard() {
  // The text's leading number, as atoi reads it: an empty list gives 0.
  const QString text = cardList_->currentText().trimmed();
  int card = 0, i = 0;
  // The bound on card keeps long digit strings from overflowing: 12345 stops at 1234. Text that
  // does not begin with a digit gives 0.
  for (; i < text.size() && text[i].isDigit() && card < 1000; ++i) card = card * 10 + text[i].digitValue();
  theCurrentCard = card;
  return card;
}

void CIOTestView::OnTimer(int id) {
  // The card is read again at each tick, so the lamps follow the list without any work in
  // OnCardChanged.
  const int card = TakeCurrentCard();
  for (int n = 1; n <= kGeneralInputCount; ++n) ShowReading(Lamp(kGeneralInputLampIds[n - 1]), checkin_bit(card, n));
  ShowReading(Lamp(IDC_IO_ALARM_LAMP), check_sfr_bit(card, kAlarmBit));
  // Each axis has four neighbouring bits: slow-down 4k-3, negative limit 4k-2, positive limit 4k-1
  // and home 4k. Axis 2 uses 5 to 8, axis 4 ends at 16, and the alarm follows at 17.
  for (int k = 1; k <= 4; ++k) ShowReading(Lamp(kHomeLampIds[k - 1]), check_sfr_bit(card, 4 * k));
  for (int k = 1; k <= 4; ++k) ShowReading(Lamp(kPosLimitLampIds[k - 1]), check_sfr_bit(card, 4 * k - 1));
  for (int k = 1; k <= 4; ++k) ShowReading(Lamp(kNegLimitLampIds[k - 1]), check_sfr_bit(card, 4 * k - 2));
  for (int k = 1; k <= 4; ++k) ShowReading(Lamp(kSlowDownLampIds[k - 1]), check_sfr_bit(card, 4 * k - 3));
}

void CIOTestView::OnOutput(int n) {
  const int card = TakeCurrentCard();
  int* states = OutputStates(card);
  if (!states) return;
  // A reference into the document's array, so the new state is still there when the card or the
  // view is changed and shown again.
  int& s = states[n - 1];
  // State 1 is the output switched on: its bit written 0.
  if (s == 0) {
    ShowOutput(n, 1);
    outport_bit(card, n, 0);
    s = 1;
  } else if (s == 1) {
    ShowOutput(n, 0);
    outport_bit(card, n, 1);
    s = 0;
  }
}

// Writes the stored states of the newly chosen card to its outputs as well as to the buttons, so
// picking a card in the list acts on the hardware. A number outside 1..4 changes only
// theCurrentCard.
void CIOTestView::OnCardChanged() {
  const int card = TakeCurrentCard();
  const int* states = OutputStates(card);
  if (!states) return;
  for (int n = 1; n <= kOutputCount; ++n) {
    if (states[n - 1] == 0) {
      ShowOutput(n, 0);
      outport_bit(card, n, 1);
    } else if (states[n - 1] == 1) {
      ShowOutput(n, 1);
      outport_bit(card, n, 0);
    }
  }
}

void CIOTestView::OnInputLevel(int level) {
  const int card = TakeCurrentCard();
  // The global keeps the level for the next view made, the member for this form's radios.
  theInputLevel = level;
  inputLevel = level;
  // Axes are numbered through all cards, four to each: axis 3 of card 2 is 4 * 1 + 3 = 7.
  for (int k = 1; k <= 4; ++k) set_org_logic(CardAxis(card, k), level);
  for (int k = 1; k <= 4; ++k) set_el_logic(CardAxis(card, k), level);
  for (int k = 1; k <= 4; ++k) set_sd_logic(CardAxis(card, k), level);
  // The alarm has one input per card, so it is set once, through the card's first axis; for card 2
  // that is axis 5.
  set_alm_logic(CardAxis(card, 1), level);
}

void CIOTestView::OnEnable(int id) {
  const int card = TakeCurrentCard();
  // By the time clicked arrives the box has already changed, so this is the new setting.
  const int on = Control<QCheckBox>(id)->isChecked() ? 1 : 0;
  if (id == IDC_IO_ALARM_ENABLE) {
    enable_alm(CardAxis(card, 1), on);
    theAlarmEnable = on;
    return;
  }
  // The table that holds the id tells which input is meant, and k is the axis less one. With card
  // 2, id 1024 gives k = 2 and enables home on axis 7, but is stored in theHomeEnable[2] whatever
  // the card.
  if (const int k = IndexOf(kHomeEnableIds, 4, id); k >= 0) {
    enable_org(CardAxis(card, k + 1), on);
    theHomeEnable[k] = on;
  } else if (const int k = IndexOf(kLimitEnableIds, 4, id); k >= 0) {
    enable_el(CardAxis(card, k + 1), on);
    theLimitEnable[k] = on;
  } else if (const int k = IndexOf(kSlowDownEnableIds, 4, id); k >= 0) {
    enable_sd(CardAxis(card, k + 1), on);
    theSlowDownEnable[k] = on;
  }
}
