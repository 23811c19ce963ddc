// What the command-test view calls: one library call per table row with the arguments its cells
// give, the cells its results go to, and the Stop and Zero buttons' calls.
#pragma once

#include <string>
#include <vector>

// The readings of a row's cells 参数1..参数8 (entries 0..7) and the slots out-parameters write.
struct CmdTestArgs {
  int intArgs[10] = {};
  double doubleArgs[10] = {};
  // Slots for the long out-parameters, which are 64 bits wide here; they start from intArgs.
  long longArgs[10] = {};
};

// A text for cell 参数<param>.
struct CmdTestCell {
  int param;
  std::string text;
};

// The integer and floating-point readings of the eight cell texts.
CmdTestArgs ReadCmdTestCells(const std::vector<std::string>& cells);

// Calls the function of row number (序号) with args and returns the cells its outputs go to;
// false when the row does not run (outside 1..166, or one of 119..123).
bool RunCmdTestRow(int number, CmdTestArgs& args, std::vector<CmdTestCell>* cells);

enum class CmdTestStop { None, Sudden, Decel };
// How Stop stops the axes when the row is selected.
CmdTestStop StopKindOfRow(int number);
// Every axis 1..totalAxes, then the list, stopped in that way.
void StopAllAxes(CmdTestStop kind, int totalAxes);
void ZeroAllAxes(int totalAxes);
