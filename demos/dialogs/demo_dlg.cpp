// Main dialog shell.
#include "demo_dlg.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>

#include "KVT6430.h"
#include "about_dialog.h"
#include "demo_globals.h"
#include "ui/generated_bitmaps.h"
#include "ui/ui_services.h"

namespace {

// Gives the dialog programs a common main window whose differences come from a DemoProgram.
// Opening the dialog makes room for the menu, adds the about entry and then starts the cards; only
// a successful start-up runs the timer. Each tick reads the axes into positions_, writes the two
// status lines and then hands over to the program's own OnProgramTimer. The start-up answers go
// into the two globals, which the card-information box shows whether or not the start-up
// succeeded.
constexpr int kStatusAxes = 4;
constexpr int kSysCommandMask = 0xFFF0;  // the low four bits are the system's own

QAction* AddCommand(QMenu* menu, int id, const QString& text) {
  QAction* a = menu->addAction(text);
  a->setObjectName(QStringLiteral("menu%1").arg(id));
  // MenuCommand finds the action again by this value.
  a->setData(id);
  return a;
}

}  // namespace

// The program description is kept by reference, so it must outlive the dialog.
CDemoDlg::CDemoDlg(const DemoProgram& program, QWidget* parent)
    : ui::CDialog(IDD_DEMO_DIALOG, QString::fromUtf8(program.caption), program.cx, program.cy, parent),
      program_(program),
      menuBar_(new QMenuBar(this)) {
  setWindowIcon(QIcon(ui::GeneratedBitmap(ui::IDR_MAINFRAME)));
  // A dialog with a minimise box, as the programs' templates have it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  menuBar_->setObjectName(QStringLiteral("menu%1").arg(program.menuId));
  QMenu* file = menuBar_->addMenu(QStringLiteral("文件(&F)"));
  connect(AddCommand(file, ID_DEMO_EXIT, QStringLiteral("退出")), &QAction::triggered, this, &CDemoDlg::OnExit);
  aboutMenu_ = menuBar_->addMenu(QStringLiteral("关于(&A)"));
  connect(AddCommand(aboutMenu_, ID_DEMO_BOARD_INFO, QStringLiteral("板卡信息")), &QAction::triggered, this,
          &CDemoDlg::OnBoardInfo);
}

QAction* CDemoDlg::MenuCommand(int id) const {
  for (QAction* a : menuBar_->findChildren<QAction*>()) {
    // The menus' own title actions are found here too but carry no data; an unset value would
    // otherwise read as id 0.
    if (a->data().isValid() && a->data().toInt() == id) return a;
  }
  return nullptr;
}

// Shifts the controls down by the bar's height and makes the window that much taller. Each call
// shifts them again, so it must run once, after the controls exist.
void CDemoDlg::PlaceMenu() {
  // The menu bar takes the top of the window; the template's client area lies below it.
  const int h = menuBar_->sizeHint().height();
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (w != menuBar_ && !w->isWindow()) w->move(w->x(), w->y() + h);
  }
  setFixedSize(width(), height() + h);
  menuBar_->setGeometry(0, 0, width(), h);
}

bool CDemoDlg::OnInitDialog() {
  ui::CDialog::OnInitDialog();
  PlaceMenu();
  // Window managers' system menus take no entries of a program: the about entry (string 101)
  // goes into the about menu and runs as the system command would.
  const QString aboutEntry = QStringLiteral("关于 ") + QString::fromUtf8(program_.name) + QStringLiteral("(&A)...");
  if (!aboutEntry.isEmpty()) {
    aboutMenu_->addSeparator();
    connect(AddCommand(aboutMenu_, IDM_ABOUTBOX, aboutEntry), &QAction::triggered, this,
            [this] { OnSysCommand(IDM_ABOUTBOX); });
  }
  // The answer is not used: after a failed start-up the dialog still opens, without a timer and
  // with BoardsReady false.
  InitBoards();
  return true;
}

// Runs the start-up in a fixed order, as init_board is called only once auto_set has found axes.
// An answer of 0 or less from either shows its value in a message box and ends the start-up.
bool CDemoDlg::InitBoards() {
  theDemoAxes = auto_set();
  if (theDemoAxes <= 0) {
    ui::UiServices().MessageBox(this, QString::asprintf("自动设置错误 auto_set返回 %d", theDemoAxes), QString(),
                                ui::MB_OK);
    return false;
  }
  theDemoCards = init_board();
  if (theDemoCards <= 0) {
    ui::UiServices().MessageBox(this, QString::asprintf("初始化错误 init_board %d", theDemoCards), QString(),
                                ui::MB_OK);
    return false;
  }
  // Axes count from 1. Their signal logic is set before the timer starts, so no tick comes before
  // it.
  for (int axis = 1; axis <= theDemoAxes; ++axis) {
    set_sd_logic(axis, 0);
    set_el_logic(axis, 0);
    set_org_logic(axis, 0);
    set_alm_logic(axis, 0);
  }
  boardsReady_ = true;
  // The program's initial values are put in place before the first tick can reach OnProgramTimer.
  InitValues();
  SetTimer(kDemoTimer, program_.timerMs);
  return true;
}

bool CDemoDlg::OnSysCommand(int id) {
  // Masking maps 16 to 31 onto 16: 27 is 0x1B and becomes 0x10, while the menu's 32771 becomes
  // 0x8000 and is left alone.
  if ((id & kSysCommandMask) != IDM_ABOUTBOX) return false;
  ShowBoardInfo(program_.about, theDemoCards, theDemoAxes, this);
  return true;
}

void CDemoDlg::OnBoardInfo() { ShowBoardInfo(program_.about, theDemoCards, theDemoAxes, this); }

void CDemoDlg::OnExit() { close(); }

void CDemoDlg::OnTimer(int id) {
  if (id != kDemoTimer) return;
  // A refused query writes nothing: every value starts at 0.
  double* pos = positions_;
  double speed[kStatusAxes] = {};
  for (int axis = 1; axis <= kStatusAxes; ++axis) {
    // positions_ outlives the tick, so without this a refused query would leave the previous
    // reading on display.
    pos[axis - 1] = 0.0;
    get_abs_pos(axis, &pos[axis - 1]);
    speed[axis - 1] = get_rate(axis);
  }
  SetItemText(program_.positionLineId, QString::asprintf(kPositionFormat, pos[0], pos[1], pos[2], pos[3]));
  // The format comes from the program's description and must take exactly four doubles.
  SetItemText(program_.speedLineId,
              QString::asprintf(program_.speedFormat, speed[0], speed[1], speed[2], speed[3]));
  // Runs last, so that StatusPosition gives the program this tick's readings.
  OnProgramTimer();
}

void CDemoDlg::keyPressEvent(QKeyEvent* event) {
  // Enter presses the button that has the focus, and otherwise ends the dialog as OK does.
  if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
      if (auto* b = qobject_cast<QPushButton*>(focusWidget())) {
        b->click();
      } else {
        OnOK();
      }
      return;
    }
  }
  ui::CDialog::keyPressEvent(event);
}

QLabel* CDemoDlg::AddStatic(int id, int x, int y, int cx, int cy) {
  auto* label = new QLabel;
  // Without this, text that looks like markup would be shown as rich text.
  label->setTextFormat(Qt::PlainText);
  AddControl(id, label, x, y, cx, cy);
  return label;
}

QLabel* CDemoDlg::AddText(const QString& text, int x, int y, int cx, int cy) {
  // Counting down from -1 keeps these ids apart from the positive ids of the template.
  QLabel* label = AddStatic(nextTextId_--, x, y, cx, cy);
  label->setText(text);
  return label;
}

QString CDemoDlg::ItemText(int id) const {
  auto* label = Control<QLabel>(id);
  // An id without a label reads as empty text, and SetItemText ignores such an id.
  return label ? label->text() : QString();
}

void CDemoDlg::SetItemText(int id, const QString& text) {
  if (auto* label = Control<QLabel>(id)) label->setText(text);
}

void CDemoDlg::Warn(const char* text) {
  ui::UiServices().MessageBox(this, QString::fromUtf8(text), QString::fromUtf8(program_.name),
                              ui::MB_OK | ui::MB_ICONEXCLAMATION);
}
