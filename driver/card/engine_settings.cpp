// Command engine: the settings of the parameter banks, the on-the-fly speed change, and the
// queries that read the banks back.
#include "api/command_node.h"
#include "card/command_engine.h"
#include "kvt_codes.h"

namespace {

// SET_VECTOR_PROFILE raises its start and high speeds to this (user units per second).
constexpr double kMinVectorProfileSpeed = 10.0;

double AtLeast(double v, double lo) { return v >= lo ? v : lo; }  // NaN becomes lo

int BankOf(const CCommandNode& node) { return node.IsBuffered() ? 1 : 0; }

}  // namespace

int CCommandEngine::ExecuteSetting(const CCommandNode& node) {
  const int bank = BankOf(node);
  const int axis = node.GetInt(1);
  const double d1 = node.GetDouble(1);
  const double d2 = node.GetDouble(2);
  const double d3 = node.GetDouble(3);
  switch (node.GetCode()) {
    case SET_CONSPEED:
      SetConSpeed(axis, d1, bank);
      break;
    case SET_MAXSPEED:
      SetMaxSpeed(axis, d1, bank);
      break;
    case SET_PROFILE:
      SetProfile(axis, d1, d2, d3, bank);
      break;
    case SET_VECTOR_CONSPEED:
      SetVectorConSpeed(d1, bank);
      break;
    case SET_VECTOR_PROFILE:
      SetVectorProfile(AtLeast(d1, kMinVectorProfileSpeed), AtLeast(d2, kMinVectorProfileSpeed), d3, bank);
      break;
    case C_SET_VECTOR_PROFILE:
      if (node.IsLookahead()) {
        SetLookaheadProfileA(d1, d2, d3);
      } else {
        SetLookaheadProfileB(d1, d2, d3);
      }
      break;
    case CHANGE_SPEED:
      if (ValidAxis(axis)) ChangeSpeed(axis, d1, bank);
      break;
    default:
      break;
  }
  return 1;
}

int CCommandEngine::ExecuteQuery(CCommandNode& node) {
  const int bank = BankOf(node);
  const int axis = node.GetInt(1);
  double answer[3] = {};
  int count = 0;
  switch (node.GetCode()) {
    case GET_CONSPEED:
      answer[0] = GetConSpeed(axis, bank);
      count = 1;
      break;
    case GET_VECTOR_CONSPEED:
      answer[0] = GetVectorConSpeed(bank);
      count = 1;
      break;
    case GET_PROFILE:
      GetProfile(axis, &answer[0], &answer[1], &answer[2], bank);
      count = 3;
      break;
    case GET_VECTOR_PROFILE:
      GetVectorProfile(&answer[0], &answer[1], &answer[2], bank);
      count = 3;
      break;
    default:
      return 0;
  }
  if (node.AllocDoubles(count) != 1) return 0;
  for (int i = 0; i < count; ++i) node.SetDouble(answer[i], i + 1);
  return 0;
}
