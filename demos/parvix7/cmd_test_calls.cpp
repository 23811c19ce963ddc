// The command-test rows' calls, one case per row.
#include "cmd_test_calls.h"

#include <cstdarg>
#include <cstdio>

#include "KVT6430.h"
#include "cmd_test_rows.h"
#include "ui/number_reader.h"

namespace {

// Turns a table row's cell texts into numbers, makes the one library call that belongs to the row
// number, and hands results back as texts tagged with a cell number counted from 1.
// ReadCmdTestCells fills the argument arrays, RunCmdTestRow picks its arguments from them by
// position, and out-parameter calls write into those same arrays before their values are
// formatted. The stop helpers work from the same row numbers: StopKindOfRow sorts the motion rows
// into two groups, and StopAllAxes applies the answer to the axes and then to the list.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  // The buffer bounds every text, since vsnprintf cuts off what does not fit and still ends it
  // with a null. The longest text made here is the largest negative double under %f: a sign, 309
  // digits, a point and six decimals, 317 characters in all.
  char buf[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(buf, sizeof buf, format, ap);
  va_end(ap);
  return buf;
}

std::string Dec(int v) { return Format("%d", v); }
std::string Dec(long v) { return Format("%ld", v); }
// %x takes an unsigned value, hence the cast. A negative int shows as its 32-bit pattern: 255
// gives 0xff and -1 gives 0xffffffff.
std::string Hex(int v) { return Format("0x%x", static_cast<unsigned>(v)); }
// %f prints six decimals whatever the value, so 2.5 shows as 2.500000 and anything below half a
// millionth shows as zero.
std::string Fixed(double v) { return Format("%f", v); }

// The rows whose function takes a callback or arrays: the table cannot give them arguments.
constexpr int kFirstUnrunRow = 119, kLastUnrunRow = 123;

}  // namespace

// Each cell is read both as an integer and as a double, because only the row's case knows which
// type its function wants at that position. Entries without a cell keep the 0 from the struct's
// initialisers.
CmdTestArgs ReadCmdTestCells(const std::vector<std::string>& cells) {
  CmdTestArgs a;
  // Stops at the shorter of the given texts and the eight parameter cells, so a longer vector
  // cannot run past the ten-entry arrays.
  for (size_t k = 0; k < cells.size() && k < static_cast<size_t>(kCmdTestParamCells); ++k) {
    a.intArgs[k] = ui::ReadIntLenient(cells[k]);
    a.doubleArgs[k] = ui::ReadDoubleLenient(cells[k]);
  }
  // Must follow the loop, as it copies the integer readings. A long slot that a call leaves
  // unwritten therefore shows the number its cell already held, not 0.
  for (int k = 0; k < 10; ++k) a.longArgs[k] = a.intArgs[k];
  return a;
}

// Results are appended to cells, which is not cleared here, so the caller passes an empty vector.
// The return value tells only that a case was found and its call made; a case without Show drops
// whatever its function returns. args is changed by the rows with out-parameters, so it no longer
// mirrors the cell texts afterwards.
bool RunCmdTestRow(int number, CmdTestArgs& args, std::vector<CmdTestCell>* cells) {
  // These two checks come before the switch so that a refused number makes no library call and
  // leaves both args and cells untouched.
  if (number < 1 || number > kCmdTestRowCount) return false;
  if (number >= kFirstUnrunRow && number <= kLastUnrunRow) return false;
  // I, D and L count from 1, like the parameter columns, so I(2) is intArgs[1]. An argument of 0
  // would read in front of the array.
  const auto I = [&args](int k) { return args.intArgs[k - 1]; };
  const auto D = [&args](int k) { return args.doubleArgs[k - 1]; };
  // Widens the integer reading rather than taking longArgs, so an input never comes from a slot
  // that an out-parameter may have overwritten.
  const auto L = [&args](int k) { return static_cast<long>(args.intArgs[k - 1]); };
  int* const ip = args.intArgs;
  double* const dp = args.doubleArgs;
  long* const lp = args.longArgs;
  const auto Show = [cells](int param, std::string text) { cells->push_back({param, std::move(text)}); };
  switch (number) {
    // A result goes to the first cell after the inputs as a rule. These rows have no input and use
    // cell 1; row 85 has one and uses cell 2; row 86 has two and uses cell 3.
    case 1: Show(1, Dec(auto_set())); break;
    case 2: Show(1, Dec(init_board())); break;
    case 3: set_outmode(I(1), I(2), I(3)); break;
    case 4: set_home_mode(I(1), I(2)); break;
    case 5: set_dir(I(1), I(2)); break;
    case 6: enable_sd(I(1), I(2)); break;
    case 7: enable_el(I(1), I(2)); break;
    case 8: enable_org(I(1), I(2)); break;
    case 9: enable_alm(I(1), I(2)); break;
    case 10: set_sd_logic(I(1), I(2)); break;
    case 11: set_el_logic(I(1), I(2)); break;
    case 12: set_org_logic(I(1), I(2)); break;
    case 13: set_alm_logic(I(1), I(2)); break;
    case 14: set_getpos_mode(I(1), I(2)); break;
    case 15: set_encoder_mode(I(1), I(2), I(3), I(4)); break;
    case 16: open_list(); break;
    case 17: close_list(); break;
    case 18: add_list(); break;
    case 19: start_lookahead(); break;
    case 20: end_lookahead(); break;
    case 21: set_maxspeed(I(1), D(2)); break;
    case 22: set_conspeed(I(1), D(2)); break;
    case 23: set_profile(I(1), D(2), D(3), D(4)); break;
    case 24: set_vector_conspeed(D(1)); break;
    case 25: set_vector_profile(D(1), D(2), D(3)); break;
    case 26: c_set_vector_profile(D(1), D(2), D(3)); break;
    case 27: c_set_max_accel(D(1)); break;
    case 28: c_set_multiple(D(1)); break;
    case 29: c_set_curve_vertex(I(1)); break;
    case 30: set_ellipse_ratio(D(1)); break;
    case 31: set_s_curve(I(1), I(2)); break;
    case 32: set_s_section(I(1), D(2), D(3)); break;
    case 33: set_abs_pos(I(1), D(2)); break;
    case 34: reset_pos(I(1)); break;
    case 35: set_steps_pr(I(1), I(2)); break;
    case 36: set_enc_thread(I(1), I(2)); break;
    case 37: con_pmove(I(1), D(2)); break;
    case 38: con_pmove2(I(1), D(2), I(3), D(4)); break;
    case 39: con_pmove3(I(1), D(2), I(3), D(4), I(5), D(6)); break;
    case 40: con_pmove4(I(1), D(2), I(3), D(4), I(5), D(6), I(7), D(8)); break;
    case 41: fast_pmove(I(1), D(2)); break;
    case 42: fast_pmove2(I(1), D(2), I(3), D(4)); break;
    case 43: fast_pmove3(I(1), D(2), I(3), D(4), I(5), D(6)); break;
    case 44: fast_pmove4(I(1), D(2), I(3), D(4), I(5), D(6), I(7), D(8)); break;
    case 45: con_vmove(I(1), I(2)); break;
    case 46: con_vmove2(I(1), I(2), I(3), I(4)); break;
    case 47: con_vmove3(I(1), I(2), I(3), I(4), I(5), I(6)); break;
    case 48: con_vmove4(I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8)); break;
    case 49: fast_vmove(I(1), I(2)); break;
    case 50: fast_vmove2(I(1), I(2), I(3), I(4)); break;
    case 51: fast_vmove3(I(1), I(2), I(3), I(4), I(5), I(6)); break;
    case 52: fast_vmove4(I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8)); break;
    case 53: con_hmove(I(1), I(2)); break;
    case 54: con_hmove2(I(1), I(2), I(3), I(4)); break;
    case 55: con_hmove3(I(1), I(2), I(3), I(4), I(5), I(6)); break;
    case 56: con_hmove4(I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8)); break;
    case 57: fast_hmove(I(1), I(2)); break;
    case 58: fast_hmove2(I(1), I(2), I(3), I(4)); break;
    case 59: fast_hmove3(I(1), I(2), I(3), I(4), I(5), I(6)); break;
    case 60: fast_hmove4(I(1), I(2), I(3), I(4), I(5), I(6), I(7), I(8)); break;
    case 61: con_line2(I(1), D(2), I(3), D(4)); break;
    case 62: con_line3(I(1), D(2), I(3), D(4), I(5), D(6)); break;
    case 63: con_line4(I(1), D(2), I(3), D(4), I(5), D(6), I(7), D(8)); break;
    case 64: fast_line2(I(1), D(2), I(3), D(4)); break;
    case 65: fast_line3(I(1), D(2), I(3), D(4), I(5), D(6)); break;
    case 66: fast_line4(I(1), D(2), I(3), D(4), I(5), D(6), I(7), D(8)); break;
    case 67: arc_center(I(1), I(2), D(3), D(4), D(5)); break;
    case 68: fast_arc_center(I(1), I(2), D(3), D(4), D(5)); break;
    case 69: arc_final(I(1), I(2), I(3), D(4), D(5), D(6)); break;
    case 70: sudden_stop(I(1)); break;
    case 71: sudden_stop2(I(1), I(2)); break;
    case 72: sudden_stop3(I(1), I(2), I(3)); break;
    case 73: sudden_stop4(I(1), I(2), I(3), I(4)); break;
    case 74: sudden_stop_list(); break;
    case 75: decel_stop(I(1)); break;
    case 76: decel_stop2(I(1), I(2)); break;
    case 77: decel_stop3(I(1), I(2), I(3)); break;
    case 78: decel_stop4(I(1), I(2), I(3), I(4)); break;
    case 79: decel_stop_list(); break;
    case 80: move_pause(I(1)); break;
    case 81: move_pause_list(); break;
    case 82: move_resume(I(1)); break;
    case 83: move_resume_list(); break;
    case 84: delay_time(I(1)); break;
    case 85: Show(2, Hex(checkin_byte(I(1)))); break;
    case 86: Show(3, Dec(checkin_bit(I(1), I(2)))); break;
    case 87: outport_bit(I(1), I(2), I(3)); break;
    case 88: outport_byte(I(1), I(2)); break;
    case 89: Show(2, Hex(check_sfr(I(1)))); break;
    case 90: Show(3, Dec(check_sfr_bit(I(1), I(2)))); break;
    // Only the low byte of the second cell goes out: 300 is sent as 44 and -1 as 255.
    case 91: Outport(I(1), static_cast<unsigned char>(I(2) & 0xFF)); break;
    case 92: Show(2, Dec(Inport(I(1)))); break;
    // The amount is the cell's integer reading: a fraction typed there is dropped.
    case 93: set_backlash(I(1), static_cast<double>(I(2))); break;
    case 94: start_backlash(I(1)); break;
    case 95: end_backlash(I(1)); break;
    case 96: set_watchdog_time(I(1), I(2)); break;
    case 97: reset_watchdog(I(1)); break;
    case 98: start_watchdog(I(1)); break;
    case 99: stop_watchdog(I(1)); break;
    case 100: Show(2, Dec(get_watchdog_status(I(1)))); break;
    case 101: enable_io_pos(I(1), I(2)); break;
    case 102: set_poscmp_source(I(1), I(2)); break;
    case 103: set_io_pos(I(1), I(2), I(3)); break;
    case 104: enable_lock_enc(I(1), I(2)); break;
    case 105: reset_locked_flag(I(1)); break;
    case 106: Show(2, Dec(get_locked_flag(I(1)))); break;
    // Cells 1 and 2 are inputs and the function writes the third integer slot, which is then
    // shown. The call has to stand before Show, which formats the slot's value at that moment.
    case 107:
      get_locked_encoder(I(1), I(2), &ip[2]);
      Show(3, Dec(ip[2]));
      break;
    case 108: enable_gear(I(1), I(2), D(3), I(4)); break;
    case 109: enable_handwheel(L(1), I(2), I(3)); break;
    case 110: enable_softlimit(L(1), I(2)); break;
    case 111: set_softlimit(I(1), I(2), I(3)); break;
    case 112: set_softlimit_data(I(1), D(2), D(3)); break;
    case 113: Show(2, Dec(check_softlimit(I(1)))); break;
    case 114: enable_poserr_limit(I(1), I(2)); break;
    // The text shows two parameters; the limit type comes from the third cell.
    case 115: set_poserr_limit(I(1), D(2), I(3)); break;
    case 116:
      get_poserr_limit(I(1), &dp[1]);
      Show(2, Fixed(dp[1]));
      break;
    case 117: enable_input_mode(I(1), I(2)); break;
    case 118: set_im_deadband(I(1), D(2)); break;
    case 124: change_speed(I(1), D(2)); break;
    case 125: set_tan_flag(I(1)); break;
    case 126: set_tan_initpos(D(1), I(2)); break;
    case 127: set_tan_tune(D(1)); break;
    case 128: set_tan_map(D(1)); break;
    case 129: set_tan_axis(I(1), I(2)); break;
    case 130: set_tan_profile(D(1), D(2), D(3)); break;
    case 131: set_tan_stopangle(D(1), D(2), I(3)); break;
    case 132: set_tan_io(I(1), I(2), I(3)); break;
    case 133:
      get_tan_lastpos(&dp[0]);
      Show(1, Fixed(dp[0]));
      break;
    case 134: enable_pwm(I(1), I(2)); break;
    case 135: set_pwm_freq(I(1), D(2)); break;
    case 136: set_pwm_ratio(I(1), D(2)); break;
    case 137: Show(1, Dec(get_max_axe())); break;
    case 138: Show(1, Dec(get_board_num())); break;
    case 139: Show(2, Dec(get_axe(I(1)))); break;
    case 140: Show(2, Dec(check_IC(I(1)))); break;
    case 141:
      get_abs_pos(I(1), &dp[1]);
      Show(2, Fixed(dp[1]));
      break;
    case 142:
      get_rel_pos(I(1), &dp[1]);
      Show(2, Fixed(dp[1]));
      break;
    case 143:
      // The address passed must be that of a long, so the result goes to longArgs and not to the
      // int array, where a 64-bit write would spill into the next entry.
      get_encoder(I(1), &lp[1]);
      Show(2, Dec(lp[1]));
      break;
    case 144:
      get_done_source(I(1), &lp[1]);
      Show(2, Dec(lp[1]));
      break;
    case 145: Show(2, Fixed(get_conspeed(I(1)))); break;
    // The function has no parameter; its result still goes to the second cell.
    case 146: Show(2, Fixed(get_vector_conspeed())); break;
    // The axis is in cell 1, so the three outputs fill slots 1 to 3 and appear in cells 2 to 4;
    // for k = 2 the loop reads dp[1].
    case 147:
      get_profile(I(1), &dp[1], &dp[2], &dp[3]);
      for (int k = 2; k <= 4; ++k) Show(k, Fixed(dp[k - 1]));
      break;
    case 148:
      // With no input the outputs start at slot 0, so they appear in cells 1 to 3, one cell to the
      // left of row 147's.
      get_vector_profile(&dp[0], &dp[1], &dp[2]);
      for (int k = 1; k <= 3; ++k) Show(k, Fixed(dp[k - 1]));
      break;
    case 149: Show(2, Fixed(get_rate(I(1)))); break;
    case 150: Show(2, Dec(get_cur_dir(I(1)))); break;
    case 151: Show(2, Hex(check_status(I(1)))); break;
    case 152: Show(2, Dec(check_done(I(1)))); break;
    case 153: Show(2, Dec(check_limit(I(1)))); break;
    case 154: Show(2, Dec(check_home(I(1)))); break;
    case 155: Show(2, Dec(check_SD(I(1)))); break;
    case 156: Show(2, Dec(check_alarm(I(1)))); break;
    case 157: Show(1, Dec(check_delay_status())); break;
    case 158: Show(1, Dec(get_cmd_counter())); break;
    case 159: reset_cmd_counter(); break;
    case 160: set_cmd_counter(I(1)); break;
    case 161:
      get_err(I(1), &ip[1]);
      Show(2, Hex(ip[1]));
      break;
    case 162: Show(1, Hex(get_last_err())); break;
    case 163: reset_err(); break;
    case 164:
      get_lib_ver(&lp[0], &lp[1], &lp[2]);
      for (int k = 1; k <= 3; ++k) Show(k, Dec(lp[k - 1]));
      break;
    case 165:
      get_sys_ver(&lp[0], &lp[1], &lp[2]);
      for (int k = 1; k <= 3; ++k) Show(k, Dec(lp[k - 1]));
      break;
    case 166:
      // One input and four outputs: slots 1 to 4 appear in cells 2 to 5, the widest result of any
      // row.
      get_card_ver(L(1), &lp[1], &lp[2], &lp[3], &lp[4]);
      for (int k = 2; k <= 5; ++k) Show(k, Dec(lp[k - 1]));
      break;
    // Past the two checks at the top every number up to 166 has a case, so this is reached only
    // when the row count grows without a case being added.
    default: return false;
  }
  return true;
}

// Sorts by the row numbers used in the switch above: con_ moves and the arcs of rows 67 and 69
// give Sudden, fast_ moves give Decel. Row 38 (con_pmove2) is Sudden and row 42 (fast_pmove2) is
// Decel, while row 124 (change_speed) starts no move and gives None. Renumbering a motion row
// means changing these ranges too.
CmdTestStop StopKindOfRow(int number) {
  const auto in = [number](int first, int last) { return number >= first && number <= last; };
  if (in(37, 40) || in(45, 48) || in(53, 56) || in(61, 63) || number == 67 || number == 69) {
    return CmdTestStop::Sudden;
  }
  if (in(41, 44) || in(49, 52) || in(57, 60) || in(64, 66) || number == 68) return CmdTestStop::Decel;
  return CmdTestStop::None;
}

void StopAllAxes(CmdTestStop kind, int totalAxes) {
  // With None nothing is called at all, not even the list stop.
  if (kind == CmdTestStop::None) return;
  // Axes are numbered from 1, so the upper bound is included. With totalAxes at 0 the loop is
  // skipped, but the list call below is still made.
  for (int a = 1; a <= totalAxes; ++a) kind == CmdTestStop::Sudden ? sudden_stop(a) : decel_stop(a);
  kind == CmdTestStop::Sudden ? sudden_stop_list() : decel_stop_list();
}

// Makes the call of row 34 for each axis in turn; a total of 0 or less resets nothing.
void ZeroAllAxes(int totalAxes) {
  for (int a = 1; a <= totalAxes; ++a) reset_pos(a);
}
