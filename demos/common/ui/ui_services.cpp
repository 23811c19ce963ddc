// The desktop's services on Qt widgets.
#include "ui/ui_services.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>

namespace ui {

namespace {
// Carries out the programs' requests with Qt's own boxes and file dialogs, translating numeric
// flags, answers and filter text on the way in and out. Callers get the current services through
// UiServices, which follows one shared pointer. InstallUiServices swaps that pointer and falls
// back to the static desktop object, so the pointer is never null.
CUiServices theDesktopServices;
CUiServices* theUiServices = &theDesktopServices;
}  // namespace

QString ConvertFileFilter(const QString& filter) {
  const QStringList parts = filter.split('|');
  QStringList out;
  // Pairs of description and pattern; the empty tail of "||" ends the list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty()) break;
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    // Qt takes the patterns from the parentheses, so "Text|*.a;*.b" becomes "Text (*.a *.b)",
    // while a description that already has a parenthesis is kept as written.
    out << (parts[i].contains('(') ? parts[i] : parts[i] + " (" + patterns + ")");
  }
  return out.join(";;");
}

int CUiServices::MessageBox(QWidget* parent, const QString& text, const QString& caption, int type) {
  QMessageBox box(parent);
  box.setWindowTitle(caption.isEmpty() ? QApplication::applicationName() : caption);
  box.setText(text);
  // The low four bits of type pick the buttons and the next four the icon: 0x30 is a warning with
  // OK alone.
  if ((type & 0xF0) == MB_ICONEXCLAMATION) box.setIcon(QMessageBox::Warning);
  const int buttons = type & 0xF;
  if (buttons == MB_OKCANCEL) {
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  } else if (buttons == MB_YESNO) {
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  } else {
    box.setStandardButtons(QMessageBox::Ok);
  }
  switch (box.exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
  }
}

QString CUiServices::GetOpenFileName(QWidget* parent, const QString& filter) {
  return QFileDialog::getOpenFileName(parent, QString(), QString(), ConvertFileFilter(filter));
}

QString CUiServices::GetSaveFileName(QWidget* parent, const QString& filter) {
  return QFileDialog::getSaveFileName(parent, QString(), QString(), ConvertFileFilter(filter));
}

void CUiServices::Beep() { QApplication::beep(); }

int CUiServices::RunModal(QDialog& dialog) {
  // A plain rejection (Esc, the close box of a Qt dialog) counts as Cancel.
  const int result = dialog.exec();
  // Rejected is 0 in Qt, and an accepted dialog's 1 already equals IDOK.
  return result == QDialog::Rejected ? IDCANCEL : result;
}

CUiServices& UiServices() { return *theUiServices; }

CUiServices* InstallUiServices(CUiServices* services) {
  CUiServices* previous = theUiServices;
  theUiServices = services ? services : &theDesktopServices;
  // A null return stands for the desktop's services, so passing it back later restores them.
  return previous == &theDesktopServices ? nullptr : previous;
}

}  // namespace ui
