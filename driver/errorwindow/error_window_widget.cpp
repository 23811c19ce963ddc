// Error window.
#include "errorwindow/error_window_widget.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSettings>

namespace {

constexpr int kMargin = 10;        // pixels around and between the parts
constexpr int kButtonGap = 3;      // pixels between Save and Cancel
constexpr int kEdge = 2;           // pixels of a 3-D edge
constexpr int kInitialWidth = 120;
constexpr int kInitialHeight = 130;

// Both position methods go through this one store, so what SavePosition writes is what
// RestorePosition reads.
QSettings Profile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "KVT6430", "KVT6430"); }

}  // namespace

CErrorWindowWidget::CErrorWindowWidget(const QString& title, std::function<void()> onSave)
    : titleText(title), cancelText(QStringLiteral(" 取消 ")), saveText(QStringLiteral(" 保存 ")),
      onSave_(std::move(onSave)) {
  setObjectName(QStringLiteral("errorWindow"));
  // A topmost window with a caption and a dialog's frame, never taking the focus when it shows.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_ShowWithoutActivating);
  // This must follow setWindowFlags, which replaces the whole flag set and would drop this flag.
  setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  setWindowTitle(titleText);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  setPalette(pal);
  font = QApplication::font("QMessageBox");
  setGeometry(0, 0, kInitialWidth, kInitialHeight);

  infoText = new QLabel(QStringLiteral("保存错误代码"), this);
  infoText->setObjectName(QStringLiteral("ctl%1").arg(IDC_ERRWIN_INFO));
  infoText->setTextFormat(Qt::PlainText);
  infoText->setWordWrap(false);
  infoText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  cancelButton = new QPushButton(cancelText, this);
  cancelButton->setObjectName(QStringLiteral("ctl%1").arg(IDC_ERRWIN_CANCEL));
  saveButton = new QPushButton(saveText, this);
  saveButton->setObjectName(QStringLiteral("ctl%1").arg(IDC_ERRWIN_SAVE));
  // Layout measures text with this same font, so the parts must use it or captions could outgrow
  // their buttons.
  for (QWidget* w : {static_cast<QWidget*>(infoText), static_cast<QWidget*>(cancelButton),
                     static_cast<QWidget*>(saveButton)}) {
    w->setFont(font);
  }
  cancelButton->setAutoDefault(false);
  saveButton->setAutoDefault(false);
  connect(cancelButton, &QPushButton::clicked, this, &CErrorWindowWidget::OnCancel);
  connect(saveButton, &QPushButton::clicked, this, [this] {
    // Calling an empty std::function throws, hence the test.
    if (onSave_) onSave_();
  });
  // The size must be final before the window is placed, because centring uses rect().
  Layout(lineCount, kInitialWidth);
  if (keepPosition) {
    RestorePosition();
  } else {
    move(QApplication::primaryScreen()->availableGeometry().center() - rect().center());
  }
}

void CErrorWindowWidget::Layout(int lines, int width) {
  const QFontMetrics fm(font);
  // With width 120 and a font height of 16, four lines give a label spanning x 10 to 129 and y 10
  // to 73. The buttons start at y 84 and are 22 high, so the window becomes 140 by 116. QRect's
  // right() and bottom() name the last pixel inside, hence each + 1.
  const QRect label(kMargin, kMargin, width, lines * fm.height());
  auto buttonSize = [&](const QString& caption) {
    return QSize(fm.horizontalAdvance(QStringLiteral("  ") + caption + QStringLiteral("  ")) + 4 * kEdge,
                 fm.height() + 3 * kEdge);
  };
  const QSize cancel = buttonSize(cancelText), save = buttonSize(saveText);
  const int buttonsTop = label.bottom() + 1 + kMargin;
  const QRect cancelRect(QPoint(label.right() + 1 - cancel.width(), buttonsTop), cancel);
  const QRect saveRect(QPoint(cancelRect.left() - kButtonGap - save.width(), buttonsTop), save);
  infoText->setGeometry(label);
  cancelButton->setGeometry(cancelRect);
  saveButton->setGeometry(saveRect);
  setFixedSize(label.right() + 1 + kMargin, cancelRect.bottom() + 1 + kMargin);
}

void CErrorWindowWidget::ShowWithoutActivation() {
  // Returning here also keeps activeBeforeShow_ from being overwritten while the window is up.
  if (isVisible()) return;
  closing = false;
  // Taken before show(), which may itself change the active window. It is null when no window of
  // this application is active, and then changeEvent hands nothing back.
  activeBeforeShow_ = QApplication::activeWindow();
  show();
  update();
}

void CErrorWindowWidget::changeEvent(QEvent* event) {
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && activeBeforeShow_) {
    QPointer<QWidget> previous = activeBeforeShow_;
    // Cleared before the hand-back so that it happens once per show; a later click on this window
    // can then leave it active.
    activeBeforeShow_ = nullptr;
    previous->activateWindow();
  }
  QWidget::changeEvent(event);
}

void CErrorWindowWidget::OnCancel() {
  closing = true;
  hide();
  if (parentDisabled) close();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Only the first visible main window found is brought forward; with none, the activation is
    // left alone.
    if (qobject_cast<QMainWindow*>(w) && w->isVisible()) {
      w->raise();
      w->activateWindow();
      break;
    }
  }
}

void CErrorWindowWidget::DestroyWindow() {
  if (keepPosition) SavePosition();
  hide();
}

void CErrorWindowWidget::RestorePosition() {
  QSettings p = Profile();
  const int x = p.value("Settings/X", -1).toInt();
  const int y = p.value("Settings/Y", -1).toInt();
  const QPoint at(x, y);
  // Missing keys read as -1 and lead to centring, as does a corner on no current screen: a saved
  // 2500, 100 is dropped when the only screen is 1920 wide.
  if (x < 0 || y < 0 || !QGuiApplication::screenAt(at)) {
    move(QApplication::primaryScreen()->availableGeometry().center() - rect().center());
  } else {
    move(at);
  }
}

void CErrorWindowWidget::SavePosition() {
  QSettings p = Profile();
  // pos() includes the window frame, as move() expects, so the window does not drift by the
  // caption's height from run to run.
  p.setValue("Settings/X", pos().x());
  p.setValue("Settings/Y", pos().y());
}
