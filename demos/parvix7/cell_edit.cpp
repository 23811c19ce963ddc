// In-cell editor.
#include "cell_edit.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>

#include "param_list_ctrl.h"
#include "ui/ui_services.h"

namespace {

CCellEdit* theCellEdit = nullptr;

// Control characters the filter always lets through: copy, backspace, paste, cut.
constexpr char16_t kCopy = 3, kBackspace = 8, kPaste = 22, kCut = 24;
constexpr char16_t kDelete = 127;  // the Delete key's text: a key, not a typed character

// The edit's window: hands its focus loss and keys to the one CCellEdit.
class CCellEditWindow : public QLineEdit {
 public:
  explicit CCellEditWindow(QWidget* parent) : QLineEdit(parent) {}

 protected:
  void focusOutEvent(QFocusEvent* event) override {
    QLineEdit::focusOutEvent(event);
    // The box's own context menu keeps the edit open (closing the box under it would delete
    // the box inside its menu's event loop).
    if (event->reason() == Qt::PopupFocusReason) return;
    if (CCellEdit::Exists()) CCellEdit::GetInstance()->OnKillFocus();
  }
  void keyPressEvent(QKeyEvent* event) override {
    const bool control = event->modifiers() & Qt::ControlModifier;
    if (CCellEdit::Exists() && CCellEdit::GetInstance()->OnKeyPress(event->key(), event->text(), control)) {
      event->accept();
      return;
    }
    QLineEdit::keyPressEvent(event);
  }
};

// The character a key press types, as the edit control's character message would carry it;
// 0 for keys that type none (arrows, Delete, function keys).
char16_t TypedCharacter(int key, const QString& text, bool control) {
  if (control) {
    // Ctrl with a letter types its control character (Ctrl+C is 3).
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return static_cast<char16_t>(key - Qt::Key_A + 1);
    return 0;
  }
  if (key == Qt::Key_Backspace) return kBackspace;
  if (text.isEmpty()) return 0;
  const char16_t c = text.at(0).unicode();
  return c == kDelete ? 0 : c;
}

}  // namespace

CCellEdit* CCellEdit::GetInstance() {
  if (!theCellEdit) theCellEdit = new CCellEdit;
  return theCellEdit;
}

void CCellEdit::DeleteInstance() {
  delete theCellEdit;
  theCellEdit = nullptr;
}

bool CCellEdit::Exists() { return theCellEdit != nullptr; }

CCellEdit::~CCellEdit() {
  // The window calls back into this object: it goes first, without sending its text.
  open_ = false;
  delete window_.data();
}

QLineEdit* CCellEdit::Window() const { return window_.data(); }

bool CCellEdit::EditingOn(const CParamListCtrl* list) const { return open_ && window_ && list_ == list; }

void CCellEdit::ShowEditor(const QRect& rect, CParamListCtrl* list, int editRow, int editColumn,
                           const QString& chars, const QString& text) {
  row = editRow;
  column = editColumn;
  validChars = chars;
  startText = text;
  escaped = 0;
  if (window_) return;  // the earlier edit's window is still closing
  list_ = list;
  auto* w = new CCellEditWindow(list->viewport());
  window_ = w;
  w->setFrame(false);
  w->setGeometry(rect);
  w->setFont(list->font());
  w->show();
  w->setText(startText);
  w->selectAll();
  open_ = true;
  w->setFocus(Qt::OtherFocusReason);
}

void CCellEdit::OnKillFocus() {
  if (!open_ || !window_) return;
  open_ = false;
  const QString text = escaped == 1 ? startText : window_->text();
  if (list_) list_->OnEndLabelEdit(row, column, text);
  // The posted close: the window goes once the events in hand are done.
  if (window_) window_->deleteLater();
}

void CCellEdit::EndEdit() {
  if (!open_) return;
  // Giving the list the focus ends the edit; without an active window no focus event comes.
  if (list_) list_->setFocus(Qt::OtherFocusReason);
  OnKillFocus();
}

bool CCellEdit::OnKeyPress(int key, const QString& text, bool control) {
  if (key == Qt::Key_Escape) {
    escaped = 1;
    key = Qt::Key_Return;
  }
  if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    EndEdit();
    return true;
  }
  const char16_t c = TypedCharacter(key, text, control);
  if (c == 0 || validChars.isEmpty() || validChars.contains(QChar(c))) return false;
  if (c == kCopy || c == kBackspace || c == kPaste || c == kCut) return false;
  ui::UiServices().Beep();
  return true;
}
