// About box.
#include "about_dialog.h"

#include <QLabel>
#include <QPlainTextEdit>

#include "board_info.h"
#include "ui/data_exchange.h"
#include "ui/generated_bitmaps.h"
#include "ui/ui_services.h"

// Builds a modal about box from a per-program layout record and fills its edit box with the card
// information. ShowBoardInfo formats the text into infoText before DoModal starts, and
// DoDataExchange ties that string to the edit box through the layout's edit id. The dialog keeps a
// reference to the layout, not a copy, so the record must outlive it, as these namespace-scope
// constants do.
const AboutLayout kParvix7About{"Parvix7", 134, 1098, 26, 48, 181, 67};
const AboutLayout kLumbrik4About{"Lumbrik4", 143, 1014, 21, 49, 192, 73};
const AboutLayout kRavelstoneAbout{"Ravelstone", 146, 1026, 27, 46, 177, 81};
const AboutLayout kTovaquillAbout{"Tovaquill", 136, 1023, 23, 50, 190, 72};
const AboutLayout kMirelcoveAbout{"Mirelcove", 126, 1009, 21, 47, 189, 63};

namespace {
constexpr int kAboutWidth = 235;  // dialog units
constexpr int IDC_STATIC = -1;
}  // namespace

CAboutDlg::CAboutDlg(const AboutLayout& layout, QWidget* parent)
    : ui::CDialog(IDD_ABOUTBOX, QStringLiteral("关于 ") + layout.program, kAboutWidth, layout.cy, parent),
      layout_(layout) {
  auto* icon = new QLabel;
  icon->setPixmap(ui::GeneratedBitmap(ui::IDR_MAINFRAME));
  // The three static controls take the ids -1, -2 and -3, so each has its own.
  AddControl(IDC_STATIC, icon, 11, 17, 21, 21);
  auto* version = new QLabel(QString::fromUtf8(layout.program) + QStringLiteral(" 1.0 版"));
  version->setTextFormat(Qt::PlainText);
  AddControl(IDC_STATIC - 1, version, 40, 10, 119, 8);
  auto* note = new QLabel(QStringLiteral("KVT6430 演示程序"));
  note->setTextFormat(Qt::PlainText);
  AddControl(IDC_STATIC - 2, note, 40, 25, 119, 8);
  AddButton(ui::IDOK, QStringLiteral("确定"), 178, 7, 50, 14, true);
  auto* edit = new QPlainTextEdit;
  edit->setLineWrapMode(QPlainTextEdit::NoWrap);
  AddControl(layout.editId, edit, layout.editX, layout.editY, layout.editCx, layout.editCy);
}

// Must use the id under which the constructor added the edit box.
void CAboutDlg::DoDataExchange(ui::CDataExchange& dx) { dx.Text(layout_.editId, infoText); }

void ShowBoardInfo(const AboutLayout& layout, int cards, int axes, QWidget* parent) {
  CAboutDlg dlg(layout, parent);
  dlg.infoText = QString::fromStdString(FormatBoardInfo(cards, axes));
  dlg.DoModal();
}
