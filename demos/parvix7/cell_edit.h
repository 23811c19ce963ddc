// The one in-cell editor of the program: a borderless line edit laid over a table cell, filtering
// its characters, ended by Enter, Esc (which restores the text) or the loss of the focus.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

class CParamListCtrl;
class QLineEdit;

class CCellEdit {
 public:
  static CCellEdit* GetInstance();
  // Deletes the object (and its window, if one is open) and forgets it.
  static void DeleteInstance();
  static bool Exists();

  // Stores the edit's cell and text and opens the window over rect, unless a window exists
  // already (an earlier edit still closing): then nothing is created.
  void ShowEditor(const QRect& rect, CParamListCtrl* list, int row, int column, const QString& validChars,
                  const QString& text);

  // The window, while it exists (it is deleted after each edit).
  QLineEdit* Window() const;
  // An edit of this list is open: its text has not yet gone to the list.
  bool EditingOn(const CParamListCtrl* list) const;
  // Ends an open edit of the list now: the text goes to the list and the window closes.
  void EndEdit();

  int row = -1;
  int column = -1;
  int escaped = 0;
  QString validChars;
  QString startText;

  // The window's events.
  void OnKillFocus();
  // True when the key was handled here (Enter, Esc, a refused character).
  bool OnKeyPress(int key, const QString& text, bool control);

 private:
  CCellEdit() = default;
  ~CCellEdit();
  QPointer<QLineEdit> window_;
  QPointer<CParamListCtrl> list_;
  bool open_ = false;  // the window exists and its text has not been sent
};
