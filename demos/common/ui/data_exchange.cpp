// Data exchange with the layer's controls.
#include "ui/data_exchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTextEdit>
#include <QPlainTextEdit>

#include "ui/control_host.h"
#include "ui/number_reader.h"
#include "ui/ui_services.h"

namespace ui {

namespace {

// Moves values between controls and fields in the direction save_ gives. CControlHost::UpdateData
// makes one CDataExchange per pass and hands it to DoDataExchange, whose calls run in order. The
// first failure sets failed_ and makes the later field calls return at once, so fields read before
// it keep their new values and the rest keep their old ones. ReadText and WriteText pick the
// accessor by widget type, and numbers pass through them as text.
QString ReadText(QWidget* w) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
  // Multi-line boxes hold "\n" lines; the programs' texts end their lines in "\r\n".
  if (auto* e = qobject_cast<QPlainTextEdit*>(w)) return e->toPlainText().replace('\n', "\r\n");
  if (auto* e = qobject_cast<QTextEdit*>(w)) return e->toPlainText();
  if (auto* c = qobject_cast<QComboBox*>(w)) return c->currentText();
  if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
  return w ? w->windowTitle() : QString();
}

// A null widget fails every cast, so nothing is written for an id without a control.
void WriteText(QWidget* w, const QString& text) {
  if (auto* e = qobject_cast<QLineEdit*>(w)) {
    e->setText(text);
  } else if (auto* e = qobject_cast<QPlainTextEdit*>(w)) {
    // "a\r\nb" is shown as "a\nb", and ReadText puts the "\r" back, so a text survives the round
    // trip unchanged.
    e->setPlainText(QString(text).remove('\r'));
  } else if (auto* e = qobject_cast<QTextEdit*>(w)) {
    e->setPlainText(text);
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    c->setEditText(text);
  } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
    b->setText(text);
  }
}

}  // namespace

QWidget* CDataExchange::Find(int id) const { return host_.ControlWidget(id); }

void CDataExchange::Fail(int id, const QString& message) {
  failed_ = true;
  UiServices().MessageBox(host_.Window(), message, QString(), MB_OK);
  if (QWidget* w = Find(id)) {
    w->setFocus(Qt::OtherFocusReason);
    // With the whole entry selected, the next typing replaces it.
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->selectAll();
  }
}

// One number field: its text out, or its strict reading in (the message when it does not read).
template <class T, class Reader>
void CDataExchange::Number(int id, T& value, const QString& text, Reader read, const char* message) {
  if (failed_) return;
  QWidget* w = Find(id);
  if (!save_) return WriteText(w, text);
  const auto v = read(ReadText(w).toStdString());
  // Returning before the assignment leaves the field at its old value when the text does not read.
  if (!v) return Fail(id, QString::fromUtf8(message));
  value = *v;
}

void CDataExchange::Text(int id, int& value) {
  Number(id, value, QString::number(value), ReadIntStrict, kMsgEnterInteger);
}

void CDataExchange::Text(int id, double& value) {
  // 15 digits: the text reads back as the value shown, in the C locale.
  Number(id, value, QString::number(value, 'g', 15), ReadDoubleStrict, kMsgEnterNumber);
}

void CDataExchange::Text(int id, QString& value) {
  if (failed_) return;
  if (save_) {
    value = ReadText(Find(id));
  } else {
    WriteText(Find(id), value);
  }
}

// Text has already stored the number, so an out-of-range entry stays in the field, and only
// UpdateData's false result tells the caller so. Both ends are allowed: with 1..8, 8 passes and 9
// fails.
void CDataExchange::MinMaxInt(int id, int value, int min, int max) {
  if (failed_ || !save_) return;
  if (value < min || value > max) Fail(id, QString::fromUtf8(kMsgIntegerRange).arg(min).arg(max));
}

void CDataExchange::Check(int id, int& value) {
  if (failed_) return;
  auto* b = qobject_cast<QAbstractButton*>(Find(id));
  if (!b) return;
  if (save_) {
    value = b->isChecked() ? 1 : 0;
  } else {
    b->setChecked(value != 0);
  }
}

void CDataExchange::ComboIndex(int id, int& value) {
  if (failed_) return;
  auto* c = qobject_cast<QComboBox*>(Find(id));
  // A missing control leaves value as it was, unlike Radio, which sets -1 before it looks.
  if (!c) return;
  if (save_) {
    value = c->currentIndex();
  } else {
    c->setCurrentIndex(value);
  }
}

void CDataExchange::Radio(int firstId, int lastId, int& value) {
  if (failed_) return;
  if (save_) {
    value = -1;
    for (int id = firstId; id <= lastId; ++id) {
      auto* b = qobject_cast<QAbstractButton*>(Find(id));
      // The position in the run, not the id: with ids 1001..1003 and 1002 checked, value becomes
      // 1.
      if (b && b->isChecked()) value = id - firstId;
    }
    return;
  }
  for (int id = firstId; id <= lastId; ++id) {
    auto* b = qobject_cast<QAbstractButton*>(Find(id));
    if (!b) continue;
    // An auto-exclusive radio cannot be cleared while it stays exclusive.
    const bool exclusive = b->autoExclusive();
    b->setAutoExclusive(false);
    // A value of -1 matches no position, so it clears the whole run.
    b->setChecked(id - firstId == value);
    b->setAutoExclusive(exclusive);
  }
}

}  // namespace ui
