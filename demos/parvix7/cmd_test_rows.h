// The command-test table's rows: each library function's text and the defaults of its cells.
#pragma once

constexpr int kCmdTestRowCount = 166;
constexpr int kCmdTestParamCells = 8;  // 参数1 .. 参数8

struct CmdTestRow {
  int number;        // 序号, 1..166
  const char* text;  // the function's parameter list as shown
  const char* defaults[kCmdTestParamCells];  // 参数1.. in order; null = empty
};

extern const CmdTestRow kCmdTestRows[kCmdTestRowCount];
