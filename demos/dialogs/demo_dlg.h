// The shared part of the dialog programs' main dialogs: menu, about entry, card start-up and
// the timer's position and speed lines.
#pragma once

#include <QString>

#include "demo_program.h"
#include "ui/dialog.h"

class QAction;
class QMenuBar;

class CDemoDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CDemoDlg(const DemoProgram& program, QWidget* parent = nullptr);
  const DemoProgram& Program() const { return program_; }
  QMenuBar* MenuBar() const { return menuBar_; }
  // The menu item of a command id (32771, 32772, or 16 for the about entry).
  QAction* MenuCommand(int id) const;

  // Ids 16..31 show the about box; true when the command was one of them.
  bool OnSysCommand(int id);
  void OnBoardInfo();
  void OnExit();
  // The card start-up; true when the cards are ready and the timer runs.
  bool InitBoards();
  bool BoardsReady() const { return boardsReady_; }

  // A static text's content (for the status lines).
  QString ItemText(int id) const;

 protected:
  bool OnInitDialog() override;
  void OnTimer(int id) override;
  void keyPressEvent(QKeyEvent* event) override;
  // The program's own initial values after a good start-up, shown at once.
  virtual void InitValues() {}
  // The program's own work on each tick of timer 1, after the status lines.
  virtual void OnProgramTimer() {}
  void SetItemText(int id, const QString& text);
  // The position of axis 1..4 that the last tick read.
  double StatusPosition(int axis) const { return positions_[axis - 1]; }
  // A warning box with the program's name as caption.
  void Warn(const char* text);

 private:
  void PlaceMenu();
  const DemoProgram& program_;
  QMenuBar* menuBar_;
  bool boardsReady_ = false;
  double positions_[4] = {};
};
