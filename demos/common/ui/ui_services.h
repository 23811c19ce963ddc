// What the programs ask of the desktop: message boxes, file dialogs, the beep and modal runs.
// The programs reach it through theUiServices, which a test replaces with a scripted recorder.
#pragma once

#include <QString>

class QDialog;
class QWidget;

namespace ui {

// Message-box buttons and answers, numbered as the programs' code expects them.
constexpr int MB_OK = 0x0;
constexpr int MB_OKCANCEL = 0x1;
constexpr int MB_YESNO = 0x4;
constexpr int MB_ICONEXCLAMATION = 0x30;  // or-ed with the buttons: a warning
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// "Text (*.a)|*.a|All (*.*)|*.*||" as Qt's "Text (*.a);;All (*.*)".
QString ConvertFileFilter(const QString& filter);

class CUiServices {
 public:
  virtual ~CUiServices() = default;
  // Shows text modally; returns the IDxx of the button pressed.
  virtual int MessageBox(QWidget* parent, const QString& text, const QString& caption, int type);
  // The chosen path, or "" when cancelled. The filter is in the programs' "|" form.
  virtual QString GetOpenFileName(QWidget* parent, const QString& filter);
  virtual QString GetSaveFileName(QWidget* parent, const QString& filter);
  virtual void Beep();
  // Runs the dialog modally and returns its result (IDOK or IDCANCEL for the layer's dialogs).
  virtual int RunModal(QDialog& dialog);
};

// Never null: the desktop's own services unless a test installed others.
CUiServices& UiServices();
// Installs services (not owned) and returns the ones they replace; null restores the desktop's.
CUiServices* InstallUiServices(CUiServices* services);

}  // namespace ui
