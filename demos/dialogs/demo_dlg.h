// The shared part of the dialog programs' main dialogs: menu, about entry, card start-up and
// the timer's position and speed lines.
#pragma once

#include <QString>

#include "demo_program.h"
#include "ui/dialog.h"

#include <QPushButton>

class QAction;
class QLabel;
class QMenu;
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
  // A static text the program sets (a status line), and a fixed text with an id of its own.
  QLabel* AddStatic(int id, int x, int y, int cx, int cy = kStaticHeight);
  QLabel* AddText(const QString& text, int x, int y, int cx, int cy = kStaticHeight);
  QLabel* AddText(const char* text, int x, int y, int cx, int cy = kStaticHeight) {
    return AddText(QString::fromUtf8(text), x, y, cx, cy);
  }
  // A push button whose click runs the handler.
  template <class Dlg>
  void AddCommandButton(int id, const char* text, int x, int y, int cx, void (Dlg::*handler)()) {
    connect(AddButton(id, QString::fromUtf8(text), x, y, cx, kButtonHeight), &QPushButton::clicked,
            static_cast<Dlg*>(this), handler);
  }
  static constexpr int kStaticHeight = 10;  // dialog units
  static constexpr int kButtonHeight = 15;  // dialog units
  // The position of axis 1..4 that the last tick read.
  double StatusPosition(int axis) const { return positions_[axis - 1]; }
  // A warning box with the program's name as caption.
  void Warn(const char* text);

 private:
  void PlaceMenu();
  const DemoProgram& program_;
  QMenuBar* menuBar_;
  QMenu* aboutMenu_;
  int nextTextId_ = -1;  // fixed texts take ids -1, -2, ...
  bool boardsReady_ = false;
  double positions_[4] = {};
};
