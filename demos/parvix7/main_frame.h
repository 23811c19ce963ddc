// Parvix7's main window: menu, view toolbar, status bar, view switching and the system parameters.
#pragma once

#include <functional>

#include <QMainWindow>

#include "ui/form_view.h"

class CParvix7Doc;
class QAction;
class QLabel;
class QToolBar;

// Command ids of menu 128 and toolbar 130.
constexpr int ID_APP_EXIT = 57665;
constexpr int ID_SYS_PARAM = 32785;
constexpr int ID_BOARD_INFO = 32780;
constexpr int ID_VIEW_DXF = 32776;
constexpr int ID_VIEW_PMOVE = 32777;
constexpr int ID_VIEW_IOTEST = 32775;
constexpr int ID_VIEW_CMDTEST = 32784;

// Creates the view of a dialog-template id as a child of parent; null when it cannot.
using ViewFactory = std::function<ui::CFormView*(int templateId, QWidget* parent)>;

class CMainFrame : public QMainWindow {
  Q_OBJECT
 public:
  CMainFrame(CParvix7Doc& document, ViewFactory factory, std::function<void()> onBoardInfo);
  ~CMainFrame() override;

  // Toolbar and status bar; false when one of them cannot be made.
  bool OnCreate();
  // The view the template creates at start (the DXF view), shown and initially updated.
  bool CreateFirstView();

  int currentViewId = 133;
  int homeMode = 0;
  int encoderMultiplier = 4;
  int pulseMode = 1;
  int encoderMode = 1;

  ui::CFormView* ActiveView() const;
  // The command's action, named after its id (ID_VIEW_DXF ...).
  QAction* Action(int id) const;

  void OnDxfView();
  void OnPmoveView();
  void OnIoTestView();
  void OnCmdTestView();
  void OnSysParam();
  // New and open document: the document stays as it is, the active view updates again.
  void OnFileNew();
  void OnFileOpen();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SwitchView(int targetId, const char* caption);
  QAction* AddCommand(int id, const char* name, const QString& text);

  CParvix7Doc& document_;
  ViewFactory factory_;
  std::function<void()> onBoardInfo_;
  QToolBar* toolBar_ = nullptr;
};
