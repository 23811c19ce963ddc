// Command-test view.
#include "cmd_test_view.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "axis_status_lines.h"
#include "cmd_test_rows.h"
#include "param_list_ctrl.h"
#include "parvix7_globals.h"
#include "view_controls.h"

namespace {

// Shows the library functions as an editable table and runs the selected one. Selecting or
// clicking a row copies its cells into args; Run reads them again, passes them to RunCmdTestRow
// and writes the returned texts into the same row. Stop and Zero act on all axes, with the kind of
// stop taken from the row selected at that moment. Independently of this, a timer refreshes the
// three status lines. Table rows count from 0 and function numbers from 1, so each call into the
// command code adds 1.
constexpr int kStatic = -1;  // ids of labels, which nothing looks up
// The number and name columns come first, so parameter k sits in column k + 1 and the last of the
// eight in column 9.
constexpr int kColumns = 2 + kCmdTestParamCells;
constexpr int kNumberWidth = 40, kFunctionWidth = 300, kParamWidth = 60;  // pixels
constexpr int kRowHeight = 18;  // pixels: the font's line and a little space
const char kParamChars[] = "0123456789.-";

}  // namespace

CCmdTestView::CCmdTestView(QWidget* parent) : ui::CFormView(IDD_CMDTEST_VIEW, parent) {
  AddControl(kStatic, new QLabel(QStringLiteral("当前有")), 30, 8, 26, 8);
  auto* count = new QLineEdit;
  count->setReadOnly(true);
  AddControl(IDC_CARD_COUNT, count, 58, 6, 30, 12);
  AddControl(kStatic - 1, new QLabel(QStringLiteral("张卡")), 92, 8, 20, 8);
  // On the form but never shown: the lines always show axes 1 to 4.
  AddControl(kStatic - 2, new QLabel(QStringLiteral("测试第几张卡")), 130, 8, 50, 8)->hide();
  cardList = new QComboBox;
  AddControl(IDC_CARD_LIST, cardList, 185, 6, 40, 12)->hide();
  paramList = new CParamListCtrl(IDC_PARAM_LIST);
  paramList->SetEditLabels(true);
  AddControl(IDC_PARAM_LIST, paramList, 30, 24, 467, 233);
  AddControl(IDC_RUN, new QPushButton(QStringLiteral("运行")), 459, 259, 38, 14);
  AddControl(IDC_STOP, new QPushButton(QStringLiteral("停止")), 460, 275, 38, 14);
  AddControl(IDC_ZERO, new QPushButton(QStringLiteral("清零")), 460, 291, 38, 14);
  const char* labels[] = {"指令位置", "当前速度", "反馈位置"};
  for (int i = 0; i < 3; ++i) {
    AddControl(kStatic - 3 - i, new QLabel(QString::fromUtf8(labels[i])), 30, 262 + 16 * i, 36, 8);
    // The three ids must stay consecutive (1100 to 1102), because both this loop and OnTimer reach
    // the lines by adding an index to the first.
    AddControl(IDC_STATUS_POSITION + i, SunkenStatic(), 70, 260 + 16 * i, 329, 12);
  }
  SetDefaultButton(IDC_RUN);

  connect(Control<QPushButton>(IDC_RUN), &QPushButton::clicked, this, [this] { OnRun(); });
  connect(Control<QPushButton>(IDC_STOP), &QPushButton::clicked, this, [this] { OnStop(); });
  connect(Control<QPushButton>(IDC_ZERO), &QPushButton::clicked, this, [this] { OnZero(); });
  connect(cardList, &QComboBox::activated, this, [this] { OnCardSelChange(); });
  // Both signals are needed: clicking the row that is already selected changes no selection, and
  // moving by keyboard makes no click.
  connect(paramList, &CParamListCtrl::listClicked, this, [this] { TakeSelectedRow(); });
  connect(paramList, &QTableWidget::itemSelectionChanged, this, [this] { TakeSelectedRow(); });
}

void CCmdTestView::BuildFunctionTable() {
  // Built afresh, so a second initial update doubles nothing; no selection notice meanwhile.
  const QSignalBlocker quiet(paramList);
  paramList->DeleteAllItems();
  // InsertColumn below adds to what is there, so the old columns have to go first.
  paramList->setColumnCount(0);
  paramList->InsertColumn(0, QStringLiteral("序号"), 0, kNumberWidth, 0);
  paramList->InsertColumn(1, QStringLiteral("函数名"), 0, kFunctionWidth, 1);
  for (int k = 1; k <= kCmdTestParamCells; ++k) {
    paramList->InsertColumn(k + 1, QStringLiteral("参数%1").arg(k), 0, kParamWidth, k + 1);
  }
  paramList->SetColumnReadOnly(0, true);
  paramList->SetColumnReadOnly(1, true);
  for (int c = 2; c < kColumns; ++c) paramList->SetColumnValidChars(QString::fromLatin1(kParamChars), c);
  paramList->verticalHeader()->setDefaultSectionSize(kRowHeight);
  for (int r = 0; r < kCmdTestRowCount; ++r) {
    const CmdTestRow& row = kCmdTestRows[r];
    // The number shown comes from the position, not from the row's own number field. OnRun and
    // OnStop also derive it as row + 1, so the table's entries must stay in numeric order.
    paramList->InsertItem(r, QString::asprintf("%d", r + 1));
    paramList->SetItemText(r, 1, QString::fromUtf8(row.text));
    for (int k = 0; k < kCmdTestParamCells; ++k) {
      paramList->SetItemText(r, k + 2, row.defaults[k] ? QString::fromUtf8(row.defaults[k]) : QString());
    }
  }
}

void CCmdTestView::OnInitialUpdate() {
  BuildFunctionTable();
  Control<QLineEdit>(IDC_CARD_COUNT)->setText(QString::asprintf("%d", theCardCount));
  FillCardList(cardList, theCardCount, theCurrentCard);
  SetTimer(kCmdTestTimer, kCmdTestTimerMs);
}

void CCmdTestView::ReadRow(int row) {
  functionText = paramList->GetItemText(row, 1);
  std::vector<std::string> cells;
  for (int k = 0; k < kCmdTestParamCells; ++k) cells.push_back(paramList->GetItemText(row, k + 2).toStdString());
  args = ReadCmdTestCells(cells);
}

void CCmdTestView::TakeSelectedRow() {
  // When several rows are selected, the top row of the first range counts. An empty selection
  // gives -1, for which Run and Stop make no library call.
  const QList<QTableWidgetSelectionRange> ranges = paramList->selectedRanges();
  selectedRow = ranges.isEmpty() ? -1 : ranges.front().topRow();
  ReadRow(selectedRow);
}

void CCmdTestView::OnRun() {
  // The cells may have been edited since the row was selected, and an earlier run may have written
  // results into args, so they are read afresh.
  ReadRow(selectedRow);
  std::vector<CmdTestCell> cells;
  if (selectedRow < 0 || selectedRow >= kCmdTestRowCount) return;
  if (!RunCmdTestRow(selectedRow + 1, args, &cells)) return;
  // Parameter 1 is in column 2, hence the + 1. A refused row returned above and leaves its cells
  // as they were.
  for (const CmdTestCell& c : cells) paramList->SetItemText(selectedRow, c.param + 1, QString::fromStdString(c.text));
}

void CCmdTestView::OnStop() {
  if (selectedRow < 0 || selectedRow >= kCmdTestRowCount) return;
  // The stop depends on the row selected now, not on the one last run: after starting a move,
  // selecting a row of kind None makes this button do nothing.
  StopAllAxes(StopKindOfRow(selectedRow + 1), theTotalAxes);
}

void CCmdTestView::OnZero() { ZeroAllAxes(theTotalAxes); }

void CCmdTestView::OnCardSelChange() { theCurrentCard = ChosenCard(cardList); }

void CCmdTestView::OnTimer(int) {
  const std::array<QString, 3> lines = FormatAxisStatus(ReadAxisStatus(1), CountField::Width15);
  for (int i = 0; i < 3; ++i) Control<QLabel>(IDC_STATUS_POSITION + i)->setText(lines[i]);
}
