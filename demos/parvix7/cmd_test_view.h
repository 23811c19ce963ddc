// The command-test view (form 144): a table of 166 library functions whose cells are their
// arguments; Run calls the selected row's function and shows its results in the row.
#pragma once

#include <QString>

#include "cmd_test_calls.h"
#include "ui/form_view.h"

class CParamListCtrl;
class QComboBox;

constexpr int IDC_CARD_COUNT = 1000;
constexpr int IDC_CARD_LIST = 1001;
constexpr int IDC_PARAM_LIST = 1099;
constexpr int IDC_STATUS_POSITION = 1100;
constexpr int IDC_STATUS_SPEED = 1101;
constexpr int IDC_STATUS_ENCODER = 1102;
constexpr int IDC_RUN = 1119;
constexpr int IDC_STOP = 1120;
constexpr int IDC_ZERO = 3;
constexpr int kCmdTestTimer = 4;
constexpr int kCmdTestTimerMs = 100;

class CCmdTestView : public ui::CFormView {
  Q_OBJECT
 public:
  explicit CCmdTestView(QWidget* parent = nullptr);

  void OnInitialUpdate() override;
  void OnRun();
  void OnStop();
  void OnZero();
  void OnCardSelChange();

  QComboBox* cardList;
  CParamListCtrl* paramList;
  int selectedRow = 0;  // from 0; -1 when the table's selection is empty
  QString functionText;
  // The readings of the selected row's cells, and the slots its out-parameters write.
  CmdTestArgs args;

 protected:
  void OnTimer(int id) override;

 private:
  void BuildFunctionTable();
  // On a click and on a selection change: the first selected row and its cells.
  void TakeSelectedRow();
  void ReadRow(int row);
};
