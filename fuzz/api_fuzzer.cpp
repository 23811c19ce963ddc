// libFuzzer target: calls the exported functions in any order with any arguments on two simulated cards.
//
// An input is a sequence of calls: one byte picks the export, the bytes after it give its
// arguments, and one more byte moves the virtual card clock on before the next call, so moves,
// stops and the worker thread make progress. Start-up runs once per process; the end of each
// input stops whatever still moves so the next input starts from a quiet card.
#include <fuzzer/FuzzedDataProvider.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "KVT6430.h"
#include "card/driver_app.h"
#include "kvtsim/simulator.h"

namespace {

// Turns raw bytes into library calls through a table of uniform wrappers: LLVMFuzzerTestOneInput
// picks an Export and hands its lambda a fresh CArgs, from which the lambda draws the arguments
// its function takes. CArgs and the main loop share one FuzzedDataProvider, so each draw shifts
// what the later draws see. The simulator and the driver live as long as the process;
// LLVMFuzzerInitialize has to configure and start them before the first input, and QuietCards runs
// after the last call of an input. When the bytes run out, draws still give fixed values, so a
// call already picked completes.
constexpr int kCards = 2;
// Four axes to a card gives axes 1 to 8. Start-up compares this with what auto_set returns, so it
// has to agree with the card count in the configuration string.
constexpr int kAxes = kCards * 4;
constexpr size_t kMaxCallsPerInput = 64;    // keeps one input short in card time and real time
// With at most 64 calls, the steps between calls add up to no more than 64 × 20 ms = 1.28 s of
// card time per input.
constexpr int kMaxStepMicros = 20000;       // card time after one call
// Card time stands still on the virtual clock unless it is advanced, so the closing stops need
// this extra step to take effect before the next input.
constexpr auto kSettleAfterInput = std::chrono::milliseconds(2);
// The length stays the same whatever count the call passes beside the array, since that count is
// drawn separately by Int().
constexpr size_t kArrayLength = 10;         // arrays handed in: set_ramp reads at most 10 pairs

// Arguments drawn from the input: mostly plausible ones, often the values at the edges.
class CArgs {
 public:
  explicit CArgs(FuzzedDataProvider& data) : data_(data) {}

  // Half of the picks take a listed edge value, the other half four raw bytes, so limits are hit
  // often without shutting out the rest of the range. With no input left the pick is 0 and the
  // result is 0.
  int Int() {
    static constexpr int kEdges[] = {0, 1, -1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 16, 17, 24, 31, 32,
                                     255, 256, 1000, 60000, 60001, 65535, 65536, 0x7fffff,
                                     0x1000000, std::numeric_limits<int>::max(),
                                     std::numeric_limits<int>::min()};
    const uint8_t pick = data_.ConsumeIntegral<uint8_t>();
    // The modulo wraps over the 28 entries: pick 30 gives index 2, which is -1. Since 128 is more
    // than four times 28, each entry can be reached by at least four picks, and new entries need
    // no other change.
    if (pick < 128) return kEdges[pick % std::size(kEdges)];
    return data_.ConsumeIntegral<int>();
  }
  // An axis handed in as a long: now and then one beyond the int range.
  long LongAxis() {
    // One pick in sixteen takes a raw long. Where long has 64 bits this tests how the export
    // narrows or rejects an axis that no int could hold; where long has 32 bits it is just another
    // int.
    const uint8_t pick = data_.ConsumeIntegral<uint8_t>();
    if (pick < 16) return data_.ConsumeIntegral<long>();
    return Axis();
  }
  // About four picks in five name an existing axis, so most calls get past the axis check and
  // reach the code behind it. The rest come from Int(), which may still happen to give a valid
  // number.
  int Axis() {
    const uint8_t pick = data_.ConsumeIntegral<uint8_t>();
    // Axes count from 1: pick 0 gives axis 1, pick 15 gives 1 + 15 % 8 = 8. 200 is a multiple of
    // 8, so the eight axes are equally likely here.
    if (pick < 200) return 1 + pick % kAxes;
    return Int();
  }
  int Card() {
    const uint8_t pick = data_.ConsumeIntegral<uint8_t>();
    // Even picks give card 1 and odd ones card 2, as cards are also numbered from 1.
    if (pick < 200) return 1 + pick % kCards;
    return Int();
  }
  // The usual range covers 32 bits whether an export numbers them from 0 or from 1, with at least
  // one value just outside it either way. Wilder numbers come from Int().
  int Bit() {
    const uint8_t pick = data_.ConsumeIntegral<uint8_t>();
    // The remainder runs from 0 to 33 and is shifted down by one: pick 0 gives -1, pick 33 gives
    // 32 and pick 34 starts again at -1.
    if (pick < 200) return pick % 34 - 1;  // -1..32
    return Int();
  }
  // Even picks below 200 give 1 and odd ones -1. The remaining picks pass an arbitrary int, so the
  // exports also meet directions such as 0 or a large number.
  int Dir() {
    const uint8_t pick = data_.ConsumeIntegral<uint8_t>();
    if (pick < 200) return pick % 2 == 0 ? 1 : -1;
    return Int();
  }
  unsigned char Byte() { return data_.ConsumeIntegral<unsigned char>(); }
  // Mixes three sources by the pick: 96 of 256 picks take a listed edge, 128 a moderate value and
  // 32 any finite double. Infinity and NaN come from the list alone, because the provider's
  // floating-point draws are finite.
  double Real() {
    static constexpr double kInf = std::numeric_limits<double>::infinity();
    // The values around 2^31 and 2^32 probe conversions to 32-bit integers: 2147483647 still fits
    // an int, 2147483648 and -2147483649 are each one past an end. 5e-324 is the smallest positive
    // double, and -0.0 compares equal to 0 but keeps its sign through a division.
    static constexpr double kEdges[] = {0.0, -0.0, 1.0, -1.0, 0.5, 10.0, 100.0, 1000.0, -1000.0,
                                        1e5, 1e6, -1e6, 1e-300, 5e-324, 2147483647.0,
                                        2147483648.0, -2147483649.0, 4294967296.0, 1e18, 1e300,
                                        -1e300, std::numeric_limits<double>::max(),
                                        std::numeric_limits<double>::lowest(), kInf, -kInf,
                                        std::numeric_limits<double>::quiet_NaN()};
    const uint8_t pick = data_.ConsumeIntegral<uint8_t>();
    // The list has 26 entries, so 96 picks reach each of them at least three times; pick 28 wraps
    // to index 2, which is 1.0.
    if (pick < 96) return kEdges[pick % std::size(kEdges)];
    // This range keeps moves and speeds moderate enough that many of them can make progress within
    // the card time of one input.
    if (pick < 224) return data_.ConsumeFloatingPointInRange<double>(-1e5, 1e5);
    // The draw spans lowest() to max(), so nearly all results are huge in size; ordinary
    // magnitudes have to come from the two branches above.
    return data_.ConsumeFloatingPoint<double>();
  }
  // An out-parameter: null or a buffer of exactly one element, so a write past it is caught.
  template <class T>
  T* Out() {
    // One pick in eight passes null. An exhausted input reads as 0 here and so also gives null,
    // without allocating.
    if (data_.ConsumeIntegral<uint8_t>() < 32) return nullptr;
    // The element starts at zero, so an export that reads its out-parameter before writing it sees
    // a fixed value and the input replays alike. What the export writes is not looked at.
    return Keep<T>(1);
  }
  // The elements are drawn one by one, so the same axis may appear twice and some entries may name
  // no axis at all.
  int* Axes() { return Array<int>(&CArgs::Axis); }
  double* Reals() { return Array<double>(&CArgs::Real); }

 private:
  template <class T>
  T* Array(T (CArgs::*element)()) {
    // The null choice is made separately for each array, so a call with two arrays can get one of
    // them and null for the other.
    if (data_.ConsumeIntegral<uint8_t>() < 32) return nullptr;
    T* values = Keep<T>(kArrayLength);
    // Each element goes through the given member function and costs at least one byte while input
    // lasts. After that Axis yields 1 and Real 0.0, so the array is still filled completely.
    for (size_t i = 0; i < kArrayLength; ++i) values[i] = (this->*element)();
    return values;
  }
  template <class T>
  T* Keep(size_t count) {
    // make_unique for an array zeroes its elements and gives each buffer a heap block of its own.
    // Under AddressSanitizer an access just past the end is then reported instead of landing in a
    // neighbouring argument.
    auto buffer = std::make_unique<T[]>(count);
    T* raw = buffer.get();
    // Ownership moves into the vector, but the heap block stays where it is, also when the vector
    // grows. The raw pointer therefore stays good until this CArgs is destroyed.
    Buffers<T>().push_back(std::move(buffer));
    return raw;
  }
  template <class T>
  std::vector<std::unique_ptr<T[]>>& Buffers() {
    // The choice is made at compile time, because the three branches return different types. A
    // type other than int or long ends up at doubles_, so supporting another element type needs
    // its own vector and branch.
    if constexpr (std::is_same_v<T, int>) return ints_;
    else if constexpr (std::is_same_v<T, long>) return longs_;
    else return doubles_;
  }

  // A reference, not a copy: what one CArgs consumes is gone for the main loop and for the next
  // call's CArgs. The provider has to outlive this object.
  FuzzedDataProvider& data_;
  // These vectors own the buffers handed to the export. One call can ask for several, as
  // get_profile does with three doubles, and they are released together with the CArgs.
  std::vector<std::unique_ptr<int[]>> ints_;
  std::vector<std::unique_ptr<long[]>> longs_;
  std::vector<std::unique_ptr<double[]>> doubles_;
};

// A user interrupt routine as a program writes one: it reads the cause on the worker thread.
void FuzzIsrRoutine() {
  // The routine takes nothing from the fuzz input: it can run beside the main thread, and the
  // FuzzedDataProvider is not made for use from two threads. The event is read for axis 1 whatever
  // axis raised it, and then dropped.
  int event = 0;
  get_isr_event(1, &event);
}

struct Export {
  // Used for the trace line alone; the choice of a call goes by its position in the table.
  const char* name;
  // A plain function pointer is enough because the lambdas capture nothing. One signature for all
  // entries lets the main loop call them without knowing their arguments, and a double holds any
  // 32-bit int without rounding.
  double (*call)(CArgs&);  // the result, int results converted exactly
};

// Every exported function, in the order of the export list.
const Export kExports[] = {
    {"auto_set", [](CArgs& a) -> double { return auto_set(); }},
    {"init_board", [](CArgs& a) -> double { return init_board(); }},
    {"get_max_axe", [](CArgs& a) -> double { return get_max_axe(); }},
    {"get_board_num", [](CArgs& a) -> double { return get_board_num(); }},
    {"get_axe", [](CArgs& a) -> double { return get_axe(a.Card()); }},
    {"sudden_stop", [](CArgs& a) -> double { return sudden_stop(a.Axis()); }},
    {"sudden_stop2", [](CArgs& a) -> double { return sudden_stop2(a.Axis(), a.Axis()); }},
    {"sudden_stop3", [](CArgs& a) -> double { return sudden_stop3(a.Axis(), a.Axis(), a.Axis()); }},
    {"sudden_stop4", [](CArgs& a) -> double { return sudden_stop4(a.Axis(), a.Axis(), a.Axis(), a.Axis()); }},
    {"decel_stop", [](CArgs& a) -> double { return decel_stop(a.Axis()); }},
    {"decel_stop2", [](CArgs& a) -> double { return decel_stop2(a.Axis(), a.Axis()); }},
    {"decel_stop3", [](CArgs& a) -> double { return decel_stop3(a.Axis(), a.Axis(), a.Axis()); }},
    {"decel_stop4", [](CArgs& a) -> double { return decel_stop4(a.Axis(), a.Axis(), a.Axis(), a.Axis()); }},
    {"move_pause", [](CArgs& a) -> double { return move_pause(a.Axis()); }},
    {"move_resume", [](CArgs& a) -> double { return move_resume(a.Axis()); }},
    {"sudden_stop_list", [](CArgs& a) -> double { return sudden_stop_list(); }},
    {"decel_stop_list", [](CArgs& a) -> double { return decel_stop_list(); }},
    {"move_pause_list", [](CArgs& a) -> double { return move_pause_list(); }},
    {"move_resume_list", [](CArgs& a) -> double { return move_resume_list(); }},
    {"delay_time", [](CArgs& a) -> double { return delay_time(a.Int()); }},
    {"open_list", [](CArgs& a) -> double { return open_list(); }},
    {"close_list", [](CArgs& a) -> double { return close_list(); }},
    {"add_list", [](CArgs& a) -> double { return add_list(); }},
    {"start_lookahead", [](CArgs& a) -> double { return start_lookahead(); }},
    {"end_lookahead", [](CArgs& a) -> double { return end_lookahead(); }},
    {"con_pmove_to", [](CArgs& a) -> double { return con_pmove_to(a.Axis(), a.Real()); }},
    {"fast_pmove_to", [](CArgs& a) -> double { return fast_pmove_to(a.Axis(), a.Real()); }},
    {"con_linen_to", [](CArgs& a) -> double { return con_linen_to(a.Int(), a.Axes(), a.Reals()); }},
    {"fast_linen_to", [](CArgs& a) -> double { return fast_linen_to(a.Int(), a.Axes(), a.Reals()); }},
    {"helical_move", [](CArgs& a) -> double { return helical_move(a.Axis(), a.Axis(), a.Axis(), a.Real(), a.Real(), a.Real(), a.Real()); }},
    {"change_pos", [](CArgs& a) -> double { return change_pos(a.Axis(), a.Real()); }},
    {"set_getpos_mode", [](CArgs& a) -> double { return set_getpos_mode(a.Axis(), a.Int()); }},
    {"write_reg", [](CArgs& a) -> double { return write_reg(a.Axis(), a.Int(), a.Int()); }},
    {"read_reg", [](CArgs& a) -> double { return read_reg(a.Axis(), a.Int(), a.Out<int>()); }},
    {"write_card_reg", [](CArgs& a) -> double { return write_card_reg(a.Card(), a.Int(), a.Int()); }},
    {"read_card_reg", [](CArgs& a) -> double { return read_card_reg(a.Card(), a.Int(), a.Out<int>()); }},
    {"get_sys_var", [](CArgs& a) -> double { return get_sys_var(a.Int(), a.Out<int>()); }},
    {"get_debug_dbvar", [](CArgs& a) -> double { return get_debug_dbvar(a.Int(), a.Out<double>()); }},
    {"con_pmove", [](CArgs& a) -> double { return con_pmove(a.Axis(), a.Real()); }},
    {"fast_pmove", [](CArgs& a) -> double { return fast_pmove(a.Axis(), a.Real()); }},
    {"con_pmove2", [](CArgs& a) -> double { return con_pmove2(a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"fast_pmove2", [](CArgs& a) -> double { return fast_pmove2(a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"con_pmove3", [](CArgs& a) -> double { return con_pmove3(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"fast_pmove3", [](CArgs& a) -> double { return fast_pmove3(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"con_pmove4", [](CArgs& a) -> double { return con_pmove4(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"fast_pmove4", [](CArgs& a) -> double { return fast_pmove4(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"con_vmove", [](CArgs& a) -> double { return con_vmove(a.Axis(), a.Dir()); }},
    {"fast_vmove", [](CArgs& a) -> double { return fast_vmove(a.Axis(), a.Dir()); }},
    {"con_vmove2", [](CArgs& a) -> double { return con_vmove2(a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"fast_vmove2", [](CArgs& a) -> double { return fast_vmove2(a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"con_vmove3", [](CArgs& a) -> double { return con_vmove3(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"fast_vmove3", [](CArgs& a) -> double { return fast_vmove3(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"con_vmove4", [](CArgs& a) -> double { return con_vmove4(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"fast_vmove4", [](CArgs& a) -> double { return fast_vmove4(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"con_hmove", [](CArgs& a) -> double { return con_hmove(a.Axis(), a.Dir()); }},
    {"fast_hmove", [](CArgs& a) -> double { return fast_hmove(a.Axis(), a.Dir()); }},
    {"con_hmove2", [](CArgs& a) -> double { return con_hmove2(a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"fast_hmove2", [](CArgs& a) -> double { return fast_hmove2(a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"con_hmove3", [](CArgs& a) -> double { return con_hmove3(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"fast_hmove3", [](CArgs& a) -> double { return fast_hmove3(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"con_hmove4", [](CArgs& a) -> double { return con_hmove4(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"fast_hmove4", [](CArgs& a) -> double { return fast_hmove4(a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir(), a.Axis(), a.Dir()); }},
    {"con_line2", [](CArgs& a) -> double { return con_line2(a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"fast_line2", [](CArgs& a) -> double { return fast_line2(a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"con_line3", [](CArgs& a) -> double { return con_line3(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"fast_line3", [](CArgs& a) -> double { return fast_line3(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"con_line4", [](CArgs& a) -> double { return con_line4(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"fast_line4", [](CArgs& a) -> double { return fast_line4(a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real(), a.Axis(), a.Real()); }},
    {"arc_center", [](CArgs& a) -> double { return arc_center(a.Axis(), a.Axis(), a.Real(), a.Real(), a.Real()); }},
    {"fast_arc_center", [](CArgs& a) -> double { return fast_arc_center(a.Axis(), a.Axis(), a.Real(), a.Real(), a.Real()); }},
    {"arc_final", [](CArgs& a) -> double { return arc_final(a.Axis(), a.Axis(), a.Dir(), a.Real(), a.Real(), a.Real()); }},
    {"set_abs_pos", [](CArgs& a) -> double { return set_abs_pos(a.Axis(), a.Real()); }},
    {"reset_pos", [](CArgs& a) -> double { return reset_pos(a.Axis()); }},
    {"get_abs_pos", [](CArgs& a) -> double { return get_abs_pos(a.Axis(), a.Out<double>()); }},
    {"check_done", [](CArgs& a) -> double { return check_done(a.Axis()); }},
    {"get_rel_pos", [](CArgs& a) -> double { return get_rel_pos(a.Axis(), a.Out<double>()); }},
    {"get_cur_dir", [](CArgs& a) -> double { return get_cur_dir(a.Axis()); }},
    {"check_status", [](CArgs& a) -> double { return check_status(a.Axis()); }},
    {"check_limit", [](CArgs& a) -> double { return check_limit(a.Axis()); }},
    {"check_home", [](CArgs& a) -> double { return check_home(a.Axis()); }},
    {"check_SD", [](CArgs& a) -> double { return check_SD(a.Axis()); }},
    {"check_alarm", [](CArgs& a) -> double { return check_alarm(a.Axis()); }},
    {"check_softlimit", [](CArgs& a) -> double { return check_softlimit(a.Axis()); }},
    {"get_rate", [](CArgs& a) -> double { return get_rate(a.Axis()); }},
    {"get_encoder", [](CArgs& a) -> double { return get_encoder(a.Axis(), a.Out<long>()); }},
    {"get_done_source", [](CArgs& a) -> double { return get_done_source(a.Axis(), a.Out<long>()); }},
    {"get_locked_flag", [](CArgs& a) -> double { return get_locked_flag(a.Axis()); }},
    {"get_locked_encoder", [](CArgs& a) -> double { return get_locked_encoder(a.Axis(), a.Int(), a.Out<int>()); }},
    {"enable_io_pos", [](CArgs& a) -> double { return enable_io_pos(a.Axis(), a.Int()); }},
    {"set_io_pos", [](CArgs& a) -> double { return set_io_pos(a.Axis(), a.Int(), a.Int()); }},
    {"set_poscmp_source", [](CArgs& a) -> double { return set_poscmp_source(a.Axis(), a.Int()); }},
    {"enable_lock_enc", [](CArgs& a) -> double { return enable_lock_enc(a.Axis(), a.Int()); }},
    {"reset_locked_flag", [](CArgs& a) -> double { return reset_locked_flag(a.Axis()); }},
    {"check_cmdbuf_status", [](CArgs& a) -> double { return check_cmdbuf_status(); }},
    {"check_drvbuf_status", [](CArgs& a) -> double { return check_drvbuf_status(); }},
    {"check_fifo_status", [](CArgs& a) -> double { return check_fifo_status(); }},
    {"check_delay_status", [](CArgs& a) -> double { return check_delay_status(); }},
    {"checkin_byte", [](CArgs& a) -> double { return checkin_byte(a.Card()); }},
    {"checkin_bit", [](CArgs& a) -> double { return checkin_bit(a.Card(), a.Bit()); }},
    {"check_sfr", [](CArgs& a) -> double { return check_sfr(a.Card()); }},
    {"check_sfr_bit", [](CArgs& a) -> double { return check_sfr_bit(a.Card(), a.Bit()); }},
    {"outport_byte", [](CArgs& a) -> double { return outport_byte(a.Card(), a.Int()); }},
    {"outport_bit", [](CArgs& a) -> double { return outport_bit(a.Card(), a.Bit(), a.Int()); }},
    {"Outport", [](CArgs& a) -> double { return Outport(a.Int(), a.Byte()); }},
    {"Inport", [](CArgs& a) -> double { return Inport(a.Int()); }},
    {"check_IC", [](CArgs& a) -> double { return check_IC(a.Card()); }},
    {"set_watchdog_time", [](CArgs& a) -> double { return set_watchdog_time(a.Card(), a.Int()); }},
    {"reset_watchdog", [](CArgs& a) -> double { return reset_watchdog(a.Card()); }},
    {"start_watchdog", [](CArgs& a) -> double { return start_watchdog(a.Card()); }},
    {"stop_watchdog", [](CArgs& a) -> double { return stop_watchdog(a.Card()); }},
    {"get_watchdog_status", [](CArgs& a) -> double { return get_watchdog_status(a.Card()); }},
    {"get_cmd_counter", [](CArgs& a) -> double { return get_cmd_counter(); }},
    {"set_cmd_counter", [](CArgs& a) -> double { return set_cmd_counter(a.Int()); }},
    {"reset_cmd_counter", [](CArgs& a) -> double { return reset_cmd_counter(); }},
    {"get_lib_ver", [](CArgs& a) -> double { return get_lib_ver(a.Out<long>(), a.Out<long>(), a.Out<long>()); }},
    {"get_sys_ver", [](CArgs& a) -> double { return get_sys_ver(a.Out<long>(), a.Out<long>(), a.Out<long>()); }},
    {"get_card_ver", [](CArgs& a) -> double { return get_card_ver(a.Card(), a.Out<long>(), a.Out<long>(), a.Out<long>(), a.Out<long>()); }},
    {"get_err", [](CArgs& a) -> double { return get_err(a.Int(), a.Out<int>()); }},
    {"reset_err", [](CArgs& a) -> double { return reset_err(); }},
    {"get_last_err", [](CArgs& a) -> double { return get_last_err(); }},
    {"get_debug_ivar", [](CArgs& a) -> double { return get_debug_ivar(a.Int(), a.Out<int>()); }},
    {"set_outmode", [](CArgs& a) -> double { return set_outmode(a.Axis(), a.Int(), a.Int()); }},
    {"set_dir", [](CArgs& a) -> double { return set_dir(a.Axis(), a.Dir()); }},
    {"enable_sd", [](CArgs& a) -> double { return enable_sd(a.Axis(), a.Int()); }},
    {"enable_el", [](CArgs& a) -> double { return enable_el(a.Axis(), a.Int()); }},
    {"enable_org", [](CArgs& a) -> double { return enable_org(a.Axis(), a.Int()); }},
    {"enable_alm", [](CArgs& a) -> double { return enable_alm(a.Axis(), a.Int()); }},
    {"set_sd_logic", [](CArgs& a) -> double { return set_sd_logic(a.Axis(), a.Int()); }},
    {"set_el_logic", [](CArgs& a) -> double { return set_el_logic(a.Axis(), a.Int()); }},
    {"set_org_logic", [](CArgs& a) -> double { return set_org_logic(a.Axis(), a.Int()); }},
    {"set_alm_logic", [](CArgs& a) -> double { return set_alm_logic(a.Axis(), a.Int()); }},
    {"set_home_mode", [](CArgs& a) -> double { return set_home_mode(a.Axis(), a.Int()); }},
    {"set_maxspeed", [](CArgs& a) -> double { return set_maxspeed(a.Axis(), a.Real()); }},
    {"set_conspeed", [](CArgs& a) -> double { return set_conspeed(a.Axis(), a.Real()); }},
    {"set_profile", [](CArgs& a) -> double { return set_profile(a.Axis(), a.Real(), a.Real(), a.Real()); }},
    {"get_conspeed", [](CArgs& a) -> double { return get_conspeed(a.Axis()); }},
    {"get_profile", [](CArgs& a) -> double { return get_profile(a.Axis(), a.Out<double>(), a.Out<double>(), a.Out<double>()); }},
    {"set_vector_conspeed", [](CArgs& a) -> double { return set_vector_conspeed(a.Real()); }},
    {"set_vector_profile", [](CArgs& a) -> double { return set_vector_profile(a.Real(), a.Real(), a.Real()); }},
    {"get_vector_conspeed", [](CArgs& a) -> double { return get_vector_conspeed(); }},
    {"get_vector_profile", [](CArgs& a) -> double { return get_vector_profile(a.Out<double>(), a.Out<double>(), a.Out<double>()); }},
    {"c_set_vector_profile", [](CArgs& a) -> double { return c_set_vector_profile(a.Real(), a.Real(), a.Real()); }},
    {"c_set_max_accel", [](CArgs& a) -> double { return c_set_max_accel(a.Real()); }},
    {"c_set_curve_vertex", [](CArgs& a) -> double { return c_set_curve_vertex(a.Int()); }},
    {"c_set_multiple", [](CArgs& a) -> double { return c_set_multiple(a.Real()); }},
    {"change_speed", [](CArgs& a) -> double { return change_speed(a.Axis(), a.Real()); }},
    {"change_accel", [](CArgs& a) -> double { return change_accel(a.Axis(), a.Real()); }},
    {"enable_gear", [](CArgs& a) -> double { return enable_gear(a.Axis(), a.Axis(), a.Real(), a.Int()); }},
    {"enable_handwheel", [](CArgs& a) -> double { return enable_handwheel(a.LongAxis(), a.Int(), a.Int()); }},
    {"enable_softlimit", [](CArgs& a) -> double { return enable_softlimit(a.LongAxis(), a.Int()); }},
    {"set_softlimit", [](CArgs& a) -> double { return set_softlimit(a.Axis(), a.Int(), a.Int()); }},
    {"set_softlimit_data", [](CArgs& a) -> double { return set_softlimit_data(a.Axis(), a.Real(), a.Real()); }},
    {"set_poserr_limit", [](CArgs& a) -> double { return set_poserr_limit(a.Axis(), a.Real(), a.Int()); }},
    {"get_poserr_limit", [](CArgs& a) -> double { return get_poserr_limit(a.Axis(), a.Out<double>()); }},
    {"enable_poserr_limit", [](CArgs& a) -> double { return enable_poserr_limit(a.Axis(), a.Int()); }},
    {"enable_input_mode", [](CArgs& a) -> double { return enable_input_mode(a.Axis(), a.Int()); }},
    {"set_im_deadband", [](CArgs& a) -> double { return set_im_deadband(a.Axis(), a.Real()); }},
    {"enable_isr", [](CArgs& a) -> double { return enable_isr(a.Card(), a.Int()); }},
    {"set_isr_routine", [](CArgs& a) -> double { return set_isr_routine(a.Int() & 1 ? &FuzzIsrRoutine : nullptr); }},
    {"set_isr_factor", [](CArgs& a) -> double { return set_isr_factor(a.Axis(), a.Int()); }},
    {"get_isr_event", [](CArgs& a) -> double { return get_isr_event(a.Axis(), a.Out<int>()); }},
    {"check_timer_num", [](CArgs& a) -> double { return check_timer_num(a.Out<int>()); }},
    {"set_tan_flag", [](CArgs& a) -> double { return set_tan_flag(a.Int()); }},
    {"set_tan_initpos", [](CArgs& a) -> double { return set_tan_initpos(a.Real(), a.Int()); }},
    {"set_tan_tune", [](CArgs& a) -> double { return set_tan_tune(a.Real()); }},
    {"set_tan_stopangle", [](CArgs& a) -> double { return set_tan_stopangle(a.Real(), a.Real(), a.Int()); }},
    {"set_tan_io", [](CArgs& a) -> double { return set_tan_io(a.Card(), a.Int(), a.Int()); }},
    {"set_tan_map", [](CArgs& a) -> double { return set_tan_map(a.Real()); }},
    {"set_tan_axis", [](CArgs& a) -> double { return set_tan_axis(a.Axis(), a.Dir()); }},
    {"set_tan_profile", [](CArgs& a) -> double { return set_tan_profile(a.Real(), a.Real(), a.Real()); }},
    {"get_tan_lastpos", [](CArgs& a) -> double { return get_tan_lastpos(a.Out<double>()); }},
    {"enable_pwm", [](CArgs& a) -> double { return enable_pwm(a.Card(), a.Int()); }},
    {"set_pwm_freq", [](CArgs& a) -> double { return set_pwm_freq(a.Card(), a.Real()); }},
    {"set_pwm_ratio", [](CArgs& a) -> double { return set_pwm_ratio(a.Card(), a.Real()); }},
    {"set_unit_flag", [](CArgs& a) -> double { return set_unit_flag(a.Int()); }},
    {"set_unit", [](CArgs& a) -> double { return set_unit(a.Axis(), a.Real()); }},
    {"get_unit", [](CArgs& a) -> double { return get_unit(a.Axis(), a.Out<double>()); }},
    {"set_steps_pr", [](CArgs& a) -> double { return set_steps_pr(a.Axis(), a.Int()); }},
    {"set_enc_thread", [](CArgs& a) -> double { return set_enc_thread(a.Axis(), a.Int()); }},
    {"set_encoder_mode", [](CArgs& a) -> double { return set_encoder_mode(a.Axis(), a.Int(), a.Int(), a.Int()); }},
    {"set_backlash", [](CArgs& a) -> double { return set_backlash(a.Axis(), a.Real()); }},
    {"start_backlash", [](CArgs& a) -> double { return start_backlash(a.Axis()); }},
    {"end_backlash", [](CArgs& a) -> double { return end_backlash(a.Axis()); }},
    {"set_s_curve", [](CArgs& a) -> double { return set_s_curve(a.Axis(), a.Int()); }},
    {"set_s_section", [](CArgs& a) -> double { return set_s_section(a.Axis(), a.Real(), a.Real()); }},
    {"set_ramp", [](CArgs& a) -> double { return set_ramp(a.Axis(), a.Reals(), a.Reals(), a.Int()); }},
    {"set_arc_precision", [](CArgs& a) -> double { return set_arc_precision(a.Real()); }},
    {"set_ellipse_ratio", [](CArgs& a) -> double { return set_ellipse_ratio(a.Real()); }},
    {"set_cmd_mode", [](CArgs& a) -> double { return set_cmd_mode(a.Int()); }},
};
// The main loop reduces a byte modulo this count. Adding, removing or moving an entry therefore
// changes which functions a saved input calls, and beyond 256 entries the pick would take two
// bytes.
constexpr size_t kExportCount = std::size(kExports);

// Set once during initialisation and only read afterwards, so the environment is not searched
// again for each call.
bool theTraceCalls = false;  // KVT_FUZZ_TRACE set: each call and its result on standard error

// Instance() hands back the one simulator of the process, so the configuration made at start-up
// and the later clock steps act on the same cards.
kvtsim::Simulator& Sim() { return kvtsim::Simulator::Instance(); }

// Stops what the input left moving and clears the list state it can reach.
void QuietCards() {
  // The list is stopped before it is closed, and the single axes follow after that. Results are
  // ignored on purpose: with nothing moving or no list open, a refusal does no harm here.
  sudden_stop_list();
  // An input can end after open_list without a close_list; left open, the list would still be
  // there when the next input starts.
  close_list();
  // Goes over the real axes rather than those the input used, since no record is kept of them.
  // This also reaches axes moved outside a list.
  for (int axis = 1; axis <= kAxes; ++axis) sudden_stop(axis);
  // A watchdog left running would carry on into the next input and could expire there, in calls
  // that never started one.
  for (int card = 1; card <= kCards; ++card) stop_watchdog(card);
  // Has to come last, so that the stops above get card time to work. Speeds, units and similar
  // settings are not restored here, so a later input can begin with values an earlier one set.
  Sim().Advance(kSettleAfterInput);
}

}  // namespace

// libFuzzer calls this once before the first input. The order matters: the simulator is configured
// first, then the driver instance is set up, then the cards are found and started. A failure
// aborts the process, so no input ever runs on cards that did not come up.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::vector<std::string> warnings;
  // The card count here has to match kCards, and clock=virtual puts card time under the harness's
  // control, so progress depends on the input and not on the speed of the machine.
  const kvtsim::SimConfig config =
      kvtsim::ParseConfig("cards=2;switch=1,2;clock=virtual", &warnings);
  // A warning counts as a failure too: going on with a setting that was not understood would test
  // a different set-up from the one named above.
  if (!warnings.empty() || !Sim().Configure(config)) {
    std::fprintf(stderr, "api_fuzzer: the simulated cards cannot be configured\n");
    std::abort();
  }
  // Only the presence of the variable counts, so even an empty value or 0 turns the trace on.
  theTraceCalls = std::getenv("KVT_FUZZ_TRACE") != nullptr;
  // What loading the shared library does, then the start-up every program makes.
  theDriverApp.InitInstance();
  // auto_set has to run before init_board, and || keeps that order and skips the second call if
  // the first one fails. The counts must be exact: 8 axes and 2 cards, since Axis() and Card()
  // rely on those numbers.
  if (auto_set() != kAxes || init_board() != kCards) {
    std::fprintf(stderr, "api_fuzzer: start-up failed (last error %d)\n", get_last_err());
    std::abort();
  }
  return 0;
}

// Runs one input from start to finish on the calling thread. The bytes belong to libFuzzer and are
// valid only during this call, which suffices because the provider and the arguments are gone when
// it returns.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider data(bytes, size);
  // Bytes are checked between calls, not within one: a call whose arguments run short completes
  // with the fallback values. An empty input makes no call and goes straight to the clean-up.
  for (size_t calls = 0; calls < kMaxCallsPerInput && data.remaining_bytes() > 0; ++calls) {
    // The table has fewer than 256 entries, so the pick costs one byte, and the range keeps the
    // index inside the table.
    const Export& entry = kExports[data.ConsumeIntegralInRange<size_t>(0, kExportCount - 1)];
    double result = 0.0;
    {
      // The inner block ends the life of the arguments right after the call and before the clock
      // moves. If the library kept a pointer to one of them, later use on the worker thread would
      // touch freed memory, which AddressSanitizer can report.
      CArgs args(data);
      result = entry.call(args);
    }
    // Printed after the call has returned: if the process dies inside a call, the last line names
    // the one before it. The last error is fetched only when tracing, so a normal run makes no
    // extra library call.
    if (theTraceCalls) std::fprintf(stderr, "call %s: %g (last error %d)\n", entry.name, result, get_last_err());
    // The step is drawn after the call and may be 0, which puts two calls at the same card time.
    // The range needs two bytes of input; with none left the step is 0.
    Sim().Advance(std::chrono::microseconds(data.ConsumeIntegralInRange(0, kMaxStepMicros)));
  }
  // Reached by short and long inputs alike, as the loop has no other way out than its condition.
  QuietCards();
  // 0 lets libFuzzer keep the input in its corpus if it found new coverage. Refused calls are
  // normal here and do not count as failures; findings come from crashes, sanitizer reports and
  // timeouts.
  return 0;
}
