// Main window.
#include "main_frame.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "parvix7_doc.h"
#include "parvix7_globals.h"
#include "sys_param_dlg.h"
#include "ui/generated_bitmaps.h"
#include "ui/ui_services.h"

namespace {

// Runs the main window: it holds one form view at a time and swaps it on the tool bar's commands.
// The constructor makes the actions, OnCreate puts them on the bar, and CreateFirstView then shows
// the view named by currentViewId. Views come from the factory, get shown and only then receive
// OnInitialUpdate. An application-wide event filter takes the accelerator keys before the controls
// do.
constexpr int kRestoredWidth = 800, kRestoredHeight = 600;
constexpr int kBarButtonWidth = 57, kBarButtonHeight = 29;
constexpr int kLockPaneWidth = 40;

// Accelerator table 128: the frame takes these keys before any control sees them. Only new and
// open act; save is left out (it would write an empty file over the chosen one).
enum class Accel { New, Open, None };
struct AccelKey {
  QKeyCombination key;
  Accel action;
};
// Keys marked None are swallowed too: Ctrl+C in an edit field of this window copies nothing.
// Removing a row would give that key back to the controls.
const AccelKey kAccelerators[] = {
    {Qt::CTRL | Qt::Key_N, Accel::New},          {Qt::CTRL | Qt::Key_O, Accel::Open},
    {Qt::CTRL | Qt::Key_P, Accel::None},         {Qt::CTRL | Qt::Key_Z, Accel::None},
    {Qt::CTRL | Qt::Key_X, Accel::None},         {Qt::CTRL | Qt::Key_C, Accel::None},
    {Qt::CTRL | Qt::Key_V, Accel::None},         {Qt::ALT | Qt::Key_Backspace, Accel::None},
    {Qt::SHIFT | Qt::Key_Delete, Accel::None},   {Qt::CTRL | Qt::Key_Insert, Accel::None},
    {Qt::SHIFT | Qt::Key_Insert, Accel::None},   {Qt::NoModifier | Qt::Key_F6, Accel::None},
    {Qt::SHIFT | Qt::Key_F6, Accel::None},
};

const AccelKey* FindAccelerator(const QKeyEvent* e) {
  // The mask drops modifiers such as the keypad flag, which would otherwise spoil the exact
  // comparison below.
  const Qt::KeyboardModifiers mods = e->modifiers() & (Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::META);
  for (const AccelKey& a : kAccelerators) {
    if (a.key.key() == e->key() && a.key.keyboardModifiers() == mods) return &a;
  }
  return nullptr;
}

}  // namespace

CMainFrame::CMainFrame(CParvix7Doc& document, ViewFactory factory, std::function<void()> onBoardInfo)
    : document_(document), factory_(std::move(factory)), onBoardInfo_(std::move(onBoardInfo)) {
  setObjectName(QStringLiteral("mainFrame"));
  setWindowTitle(QStringLiteral("Parvix7"));
  // Caption, system menu and sizing border; no minimise or maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // This size is the one used when the window leaves the maximised state set next.
  resize(kRestoredWidth, kRestoredHeight);
  setWindowState(Qt::WindowMaximized);

  QMenu* file = menuBar()->addMenu(QStringLiteral("文件(&F)"));
  file->addAction(AddCommand(ID_APP_EXIT, "ID_APP_EXIT", QStringLiteral("退出(&X)")));
  QMenu* settings = menuBar()->addMenu(QStringLiteral("设置(&S)"));
  settings->addAction(AddCommand(ID_SYS_PARAM, "ID_SYS_PARAM", QStringLiteral("系统参数")));
  QMenu* about = menuBar()->addMenu(QStringLiteral("关于(&A)"));
  about->addAction(AddCommand(ID_BOARD_INFO, "ID_BOARD_INFO", QStringLiteral("板卡信息")));
  // These four get no menu entry; OnCreate finds them by id and puts them on the tool bar.
  AddCommand(ID_VIEW_DXF, "ID_VIEW_DXF", QStringLiteral("DXF文件处理"));
  AddCommand(ID_VIEW_PMOVE, "ID_VIEW_PMOVE", QStringLiteral("点位运动"));
  AddCommand(ID_VIEW_IOTEST, "ID_VIEW_IOTEST", QStringLiteral("IO测试"));
  AddCommand(ID_VIEW_CMDTEST, "ID_VIEW_CMDTEST", QStringLiteral("指令测试"));

  // Action finds only what AddCommand has already made, so the connections must follow the calls
  // above.
  connect(Action(ID_APP_EXIT), &QAction::triggered, this, &QWidget::close);
  connect(Action(ID_SYS_PARAM), &QAction::triggered, this, &CMainFrame::OnSysParam);
  connect(Action(ID_BOARD_INFO), &QAction::triggered, this, [this] {
    if (onBoardInfo_) onBoardInfo_();
  });
  connect(Action(ID_VIEW_DXF), &QAction::triggered, this, &CMainFrame::OnDxfView);
  connect(Action(ID_VIEW_PMOVE), &QAction::triggered, this, &CMainFrame::OnPmoveView);
  connect(Action(ID_VIEW_IOTEST), &QAction::triggered, this, &CMainFrame::OnIoTestView);
  connect(Action(ID_VIEW_CMDTEST), &QAction::triggered, this, &CMainFrame::OnCmdTestView);
  // Installed on the application rather than on the frame, since key events go straight to the
  // focused control.
  qApp->installEventFilter(this);
}

// Taken out first, so that no event reaches the filter while the rest of the frame is being
// destroyed.
CMainFrame::~CMainFrame() { qApp->removeEventFilter(this); }

QAction* CMainFrame::AddCommand(int id, const char* name, const QString& text) {
  auto* a = new QAction(text, this);
  a->setObjectName(QString::fromUtf8(name));
  // The id kept here is the key by which Action finds the command again.
  a->setData(id);
  return a;
}

QAction* CMainFrame::Action(int id) const {
  for (QAction* a : findChildren<QAction*>(Qt::FindDirectChildrenOnly)) {
    if (a->data().toInt() == id) return a;
  }
  return nullptr;
}

bool CMainFrame::OnCreate() {
  toolBar_ = new QToolBar(QStringLiteral("视图"), this);
  toolBar_->setObjectName(QStringLiteral("toolbar130"));
  toolBar_->setMovable(true);  // with its gripper; docks on any side
  toolBar_->setAllowedAreas(Qt::AllToolBarAreas);
  toolBar_->setIconSize(QSize(kBarButtonWidth - 7, kBarButtonHeight - 7));
  // The order matters: the index also picks the picture, so ids[i] and ViewBarButton(i) must stay
  // in step.
  const int ids[] = {ID_VIEW_DXF, ID_VIEW_PMOVE, ID_VIEW_IOTEST, ID_VIEW_CMDTEST};
  for (int i = 0; i < 4; ++i) {
    if (i > 0) toolBar_->addSeparator();
    QAction* a = Action(ids[i]);
    a->setIcon(QIcon(ui::ViewBarButton(i)));
    a->setToolTip(a->text());
    a->setStatusTip(a->text());
    toolBar_->addAction(a);
    // The button exists only once the action has been added to the bar.
    if (QWidget* b = toolBar_->widgetForAction(a)) b->setFixedSize(kBarButtonWidth, kBarButtonHeight);
  }
  addToolBar(Qt::TopToolBarArea, toolBar_);

  // The message pane, then the caps, num and scroll lock panes (shown blank).
  QStatusBar* bar = statusBar();
  bar->showMessage(QStringLiteral("就绪"));
  for (const char* name : {"paneCaps", "paneNum", "paneScroll"}) {
    auto* pane = new QLabel;
    pane->setObjectName(QString::fromUtf8(name));
    pane->setMinimumWidth(kLockPaneWidth);
    bar->addPermanentWidget(pane);
  }
  return toolBar_ && bar;
}

bool CMainFrame::CreateFirstView() {
  ui::CFormView* view = factory_ ? factory_(currentViewId, this) : nullptr;
  // With no factory, or no view for the id, the frame is left as it was and the caller gets false.
  if (!view) return false;
  setCentralWidget(view);
  view->show();
  view->OnInitialUpdate();
  return true;
}

ui::CFormView* CMainFrame::ActiveView() const { return qobject_cast<ui::CFormView*>(centralWidget()); }

void CMainFrame::SwitchView(int targetId, const char* caption) {
  // Choosing the view already shown keeps it with all its entries, and leaves the caption alone.
  if (currentViewId == targetId) return;
  // The new view is made before the old one is touched, so a null result leaves the old view and
  // currentViewId in place.
  ui::CFormView* view = factory_ ? factory_(targetId, this) : nullptr;
  if (view) {
    // Taken out by hand because setCentralWidget would delete the old widget later, from the event
    // loop, and its timers could still fire beside the new view's.
    QWidget* old = takeCentralWidget();
    setCentralWidget(view);
    view->show();
    view->OnInitialUpdate();
    // Deleted now, not later: its timers stop with it.
    delete old;
    currentViewId = targetId;
  }
  setWindowTitle(QString::fromUtf8(caption));
}

void CMainFrame::OnDxfView() { SwitchView(IDD_DXF_VIEW, "DXF文件处理"); }
void CMainFrame::OnPmoveView() { SwitchView(IDD_PMOVE_VIEW, "点位运动"); }
void CMainFrame::OnIoTestView() { SwitchView(IDD_IOTEST_VIEW, "IO测试"); }
void CMainFrame::OnCmdTestView() { SwitchView(IDD_CMDTEST_VIEW, "指令测试"); }

void CMainFrame::OnSysParam() {
  CSysParamDlg dlg(this);
  if (dlg.DoModal() == ui::IDOK) {
    encoderMode = dlg.encoderMode;
    encoderMultiplier = dlg.encoderMultiplier;
    homeMode = dlg.homeMode;
    pulseMode = dlg.pulseMode;
  }
  // After Cancel too: the values last accepted go to the document and to every axis.
  document_.encoderMode = encoderMode;
  document_.encoderMultiplier = encoderMultiplier;
  document_.homeMode = homeMode;
  document_.pulseMode = pulseMode;
  // The braces fill the parameters by position, in a different order from the assignments above;
  // swapping two would pass the wrong mode without an error if their types match.
  ApplySystemParams({homeMode, encoderMultiplier, pulseMode, encoderMode}, theTotalAxes);
}

void CMainFrame::OnFileNew() {
  // Initialises the present view again instead of making a new one; the I/O view, for example,
  // refills its card list and reloads its pictures.
  if (ui::CFormView* v = ActiveView()) v->OnInitialUpdate();
}

void CMainFrame::OnFileOpen() {
  // Opening reads nothing: the document stores nothing.
  if (ui::UiServices().GetOpenFileName(this, QStringLiteral("所有文件 (*.*)|*.*||")).isEmpty()) return;
  OnFileNew();
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) {
    return QMainWindow::eventFilter(watched, event);
  }
  auto* w = qobject_cast<QWidget*>(watched);
  auto* key = static_cast<QKeyEvent*>(event);
  // Only widgets inside this window count, so a dialog such as the system parameters keeps its own
  // Ctrl+C and Ctrl+V. Objects that are not widgets pass through as well.
  const AccelKey* accel = w && w->window() == this ? FindAccelerator(key) : nullptr;
  if (!accel) return QMainWindow::eventFilter(watched, event);
  // The frame translates the key first: the control never sees it.
  if (event->type() == QEvent::ShortcutOverride) {
    // Qt sends ShortcutOverride ahead of the key press. Accepting it makes the key arrive as a
    // plain KeyPress, where the action runs, so it runs once per press and not for both events.
    event->accept();
    return true;
  }
  if (accel->action == Accel::New) OnFileNew();
  if (accel->action == Accel::Open) OnFileOpen();
  return true;
}
