// The error window: a small topmost window that pops up on each recorded error and offers to
// save the error-record file.
#pragma once

#include <functional>

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

constexpr int IDC_ERRWIN_INFO = 11;
constexpr int IDC_ERRWIN_CANCEL = 10;
constexpr int IDC_ERRWIN_SAVE = 13;

class CErrorWindowWidget : public QWidget {
  Q_OBJECT
 public:
  // onSave runs when Save is pressed.
  CErrorWindowWidget(const QString& title, std::function<void()> onSave);

  QLabel* infoText;
  QPushButton* cancelButton;
  QString titleText, cancelText, saveText;
  QFont font;
  QPushButton* saveButton;
  int lineCount = 4;
  bool closing = false;
  bool parentDisabled = false;
  bool keepPosition = true;

  // Label at the margin, `lines` text lines high and `width` wide; the buttons right-aligned
  // under it; the window just large enough.
  void Layout(int lines, int width);
  // Visible, not activated, redrawn; nothing when it is visible already.
  void ShowWithoutActivation();
  void OnCancel();
  // Saves the position when kept and hides the window; its owner deletes it.
  void DestroyWindow();

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void RestorePosition();
  // The window that was active when we showed: it gets the activation back from a platform
  // that activates every window it shows.
  QPointer<QWidget> activeBeforeShow_;
  void SavePosition();
  std::function<void()> onSave_;
};
