// The command engine's settings and signal configuration on two simulated cards: the register
// writes of each command in order, what the stored values do to the next move, the run bits a
// mode-register setting sends, the backlash handed to the contour builder, and read-modify-writes
// of one card register from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <thread>
#include <tuple>
#include <vector>

#include "../api/recorded_errors.h"
#include "card/card_controller.h"
#include "card/config_file.h"
#include "card/register_map.h"
#include "engine_nodes.h"
#include "engine_table.h"
#include "engine_writes.h"
#include "kvt_codes.h"
#include "kvtsim/simulator.h"

namespace {

using kvttest::Axis;
using kvttest::Card;
using kvttest::CommandRow;
using kvttest::ConRegs;
using kvttest::Join;
using kvttest::MoveNode;
using kvttest::Node;
using kvttest::PairNode;
using kvttest::Plus;
using kvttest::Signal;

// Velocity and homing moves are given no distance, so their rows expect this count in the pulse
// register.
constexpr uint32_t kMax = kvttest::kContinuousPulses;
constexpr int32_t kIntMax = std::numeric_limits<int32_t>::max();

// Adds nothing to the base fixture, whose engine_ and controller_ the tests below use directly;
// the separate name only groups the settings tests.
class EngineSettings : public kvttest::EngineTable {};

// Runs a node on the engine of a row's set-up.
void Exec(CTestEngine& e, std::unique_ptr<CCommandNode> node) { e.Execute(node.get()); }

// Axis 1 was stopped at once in the middle of a direct move (the card's run bit is clear), then
// a buffered move was prepared for it (the shadow's run bit is set): a mode write that raised the
// run bit would restart the held move.
void StoppedThenBuffered(CTestEngine& e, CCardController&) {
  // The direct move sets the run bit both on the card and in the shadow, and the stop takes it off
  // the card again. The mode register is then 0x79100 on the card, the value the expectations for
  // this set-up build on.
  Exec(e, MoveNode(CON_PMOVE, {1}, {1000}));
  e.SuddenStopAxis(1);
  // The packet is opened before the buffered node runs. That node changes the shadow without
  // writing the card, which is how the two come to disagree about the run bit.
  e.BeginFifoPacket(0x1, 1);
  Exec(e, MoveNode(CON_PMOVE, {1}, {10}, NODE_BUFFERED));
}

// Axes count through the cards four at a time, so axis 6 is expected as Axis(2, 2). The pairs are
// a register's byte offset and its value: offset 56 is the mode register, index 14 in the engine's
// shadow. It reads 0x79300 before any move and 0x79101 after a direct constant-speed move, so a
// row's expected value is one of these with the command's own bits changed.
const std::vector<CommandRow>& SettingRows() {
  // Only the tested node's writes are listed, not those of its set-up. In the first row the speed
  // 1.9 is cut to 1, and the start value 100 means steps of 0.01; an uncut speed would give 190.
  // At the default maximum, 5000 becomes 20 steps of 250. For the acceleration, 33.3e6 / 1e6 is
  // 33.3, written as 33. The divisor 0.02 gives 1.665e9, which is held to 65535, while 1e12 gives
  // almost 0 and is raised to 2.
  static const std::vector<CommandRow> rows = {
      // --- Registers written at once ---------------------------------------------------------------
      {"SET_DRIVE_SPEED: start speed and range at once, the speed in whole pulses, the bank's maximum speed",
       [] { return Node(SET_DRIVE_SPEED, {1}, {1.9}, NODE_BUFFERED); },
       [](CTestEngine& e, CCardController&) { e.SetMaxSpeed(1, 81.91, 1); }, 1,
       Axis(1, 1, {{4, 100}, {28, 100700}})},
      {"SET_DRIVE_SPEED with the default maximum speed", [] { return Node(SET_DRIVE_SPEED, {6}, {5000.7}); }, {}, 1,
       Axis(2, 2, {{4, 20}, {28, 4}})},
      {"change_accel 1e6: 33.3e6 / a rounded", [] { return Node(CHANGE_ACCEL_CODE, {2}, {1e6}); }, {}, 1,
       Axis(1, 2, {{16, 33}, {20, 33}})},
      {"change_accel is not scaled by the speed step of the last range",
       [] { return Node(CHANGE_ACCEL_CODE, {2}, {1e6}); },
       [](CTestEngine& e, CCardController&) { Exec(e, MoveNode(CON_PMOVE, {2}, {10})); }, 1,
       Axis(1, 2, {{16, 33}, {20, 33}})},
      {"change_accel 0 takes 0.02", [] { return Node(CHANGE_ACCEL_CODE, {2}, {0}); }, {}, 1,
       Axis(1, 2, {{16, 65535}, {20, 65535}})},
      {"change_accel negative takes 0.02", [] { return Node(CHANGE_ACCEL_CODE, {2}, {-5}); }, {}, 1,
       Axis(1, 2, {{16, 65535}, {20, 65535}})},
      {"change_accel NaN takes 0.02", [] { return Node(CHANGE_ACCEL_CODE, {2}, {std::nan("")}); }, {}, 1,
       Axis(1, 2, {{16, 65535}, {20, 65535}})},
      {"change_accel huge: at least 2", [] { return Node(CHANGE_ACCEL_CODE, {2}, {1e12}); }, {}, 1,
       Axis(1, 2, {{16, 2}, {20, 2}})},
      {"SET_ABS_POS rounds half away from zero", [] { return Node(SET_ABS_POS, {1}, {1234.5}); }, {}, 1,
       Axis(1, 1, {{40, 1235}})},
      {"SET_ABS_POS negative", [] { return Node(SET_ABS_POS, {1}, {-2.5}); }, {}, 1, Axis(1, 1, {{40, 0xFFFFFFFD}})},
      {"SET_ABS_POS divided by the unit", [] { return Node(SET_ABS_POS, {1}, {100.2}); },
       [](CTestEngine&, CCardController& c) {
         // With a unit of 0.5 the position 100.2 is 200.4 pulses, written as 200. The unit belongs
         // to the controller, not the engine, so the set-up has to go through c.
         c.Units().SetUnitFlag(1);
         c.Units().SetUnit(1, 0.5);
       },
       1, Axis(1, 1, {{40, 200}})},
      {"RESET_POS: pulses, position and encoder counter, in that order",
       [] { return Node(RESET_POS, {6}); }, {}, 1, Axis(2, 2, {{0, 0}, {40, 0}, {52, 0}})},
      // --- Mode bits ---------------------------------------------------------------------------------
      {"SET_DIR -1 sets bit 6", [] { return Node(SET_DIR, {1, -1}); }, {}, 1, Axis(1, 1, {{56, 0x79340}})},
      {"SET_DIR 1 clears it", [] { return Node(SET_DIR, {1, 1}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_DIR, {1, -1})); }, 1, Axis(1, 1, {{56, 0x79300}})},
      {"SET_DIR 5 changes nothing but still writes", [] { return Node(SET_DIR, {1, 5}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_DIR, {1, -1})); }, 1, Axis(1, 1, {{56, 0x79340}})},
      {"SET_DIR after a move keeps the run bit the card has", [] { return Node(SET_DIR, {1, -1}); },
       [](CTestEngine& e, CCardController&) { Exec(e, MoveNode(CON_PMOVE, {1}, {100})); }, 1,
       Axis(1, 1, {{56, 0x79141}})},
      {"SET_OUTMODE 1 clears bit 7", [] { return Node(SET_OUTMODE, {3, 1, 0}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_OUTMODE, {3, 0, 0})); }, 1,
       Axis(1, 3, {{56, 0x79300}})},
      {"SET_OUTMODE of any other mode sets it", [] { return Node(SET_OUTMODE, {3, 2, 1}); }, {}, 1,
       Axis(1, 3, {{56, 0x79380}})},
      {"SET_HOME_MODE 1: bits 23-22 11", [] { return Node(SET_HOME_MODE, {5, 1}); }, {}, 1,
       Axis(2, 1, {{56, 0xC79300}})},
      {"SET_HOME_MODE 4: 01", [] { return Node(SET_HOME_MODE, {5, 4}); }, {}, 1, Axis(2, 1, {{56, 0x479300}})},
      {"SET_HOME_MODE 5: 10", [] { return Node(SET_HOME_MODE, {5, 5}); }, {}, 1, Axis(2, 1, {{56, 0x879300}})},
      {"SET_HOME_MODE 0 after 1: 00", [] { return Node(SET_HOME_MODE, {5, 0}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_HOME_MODE, {5, 1})); }, 1,
       Axis(2, 1, {{56, 0x79300}})},
      {"SET_HOME_MODE 2 after 1: 00", [] { return Node(SET_HOME_MODE, {5, 2}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_HOME_MODE, {5, 1})); }, 1,
       Axis(2, 1, {{56, 0x79300}})},
      {"SET_HOME_MODE 3 after 4: 00", [] { return Node(SET_HOME_MODE, {5, 3}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_HOME_MODE, {5, 4})); }, 1,
       Axis(2, 1, {{56, 0x79300}})},
      {"SET_HOME_MODE 6 leaves the bits, still written", [] { return Node(SET_HOME_MODE, {5, 6}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_HOME_MODE, {5, 1})); }, 1,
       Axis(2, 1, {{56, 0xC79300}})},
      {"SET_HOME_MODE -1 leaves the bits", [] { return Node(SET_HOME_MODE, {5, -1}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_HOME_MODE, {5, 5})); }, 1,
       Axis(2, 1, {{56, 0x879300}})},
      {"SET_POSCMP_SOURCE 1 sets bit 14", [] { return Node(SET_POSCMP_SOURCE, {1, 1}); }, {}, 1,
       Axis(1, 1, {{56, 0x7D300}})},
      {"SET_POSCMP_SOURCE 0 clears it", [] { return Node(SET_POSCMP_SOURCE, {1, 0}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_POSCMP_SOURCE, {1, 1})); }, 1,
       Axis(1, 1, {{56, 0x79300}})},
      {"SET_POSCMP_SOURCE 2 leaves it, still written", [] { return Node(SET_POSCMP_SOURCE, {1, 2}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_POSCMP_SOURCE, {1, 1})); }, 1,
       Axis(1, 1, {{56, 0x7D300}})},
      // --- Position compare: stored, loaded by the next move ------------------------------------------
      {"SET_IO_POS writes nothing", [] { return Node(SET_IO_POS, {1, 100, 200}); }, {}, 1, {}},
      {"a move after SET_IO_POS(100, 200), source 0: counted back from the end",
       [] { return MoveNode(CON_PMOVE, {1}, {1000}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_IO_POS, {1, 100, 200})); }, 0,
       Join({Signal(1, {0, 0}),
             Axis(1, 1, {{0, 1000}, {4, 8}, {28, 4}, {32, 799}, {36, 900}, {64, 0}, {56, 0x79100}, {56, 0x79101}})})},
      {"a move after SET_IO_POS(100, 200), source 1: open and close + 1",
       [] { return MoveNode(CON_PMOVE, {1}, {1000}); },
       [](CTestEngine& e, CCardController&) {
         // The source is chosen after the window is stored and still decides the result, so the
         // compare registers are worked out when the move is loaded. Source 1 takes 100 and 200 +
         // 1. Source 0, in the row above, counts from the end of the 1000 pulses: 1000 - 200 - 1 =
         // 799 and 1000 - 100 = 900.
         Exec(e, Node(SET_IO_POS, {1, 100, 200}));
         Exec(e, Node(SET_POSCMP_SOURCE, {1, 1}));
       },
       0,
       Join({Signal(1, {0, 0}),
             Axis(1, 1, {{0, 1000}, {4, 8}, {28, 4}, {32, 100}, {36, 201}, {64, 0}, {56, 0x7D100}, {56, 0x7D101}})})},
      {"a window beyond the move is clamped at 0", [] { return MoveNode(CON_PMOVE, {1}, {1000}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_IO_POS, {1, 2000, 3000})); }, 0,
       Join({Signal(1, {0, 0}),
             Axis(1, 1, {{0, 1000}, {4, 8}, {28, 4}, {32, 0}, {36, 0}, {64, 0}, {56, 0x79100}, {56, 0x79101}})})},
      {"the largest close position does not overflow", [] { return MoveNode(CON_PMOVE, {1}, {1000}); },
       [](CTestEngine& e, CCardController&) {
         // Source 1 adds 1 to the close position, which does not fit an int32_t here. Register 36
         // must stay at 0x7FFFFFFF; a wrapped sum would be negative and put the close position
         // before the open one.
         Exec(e, Node(SET_IO_POS, {1, 100, kIntMax}));
         Exec(e, Node(SET_POSCMP_SOURCE, {1, 1}));
       },
       0,
       Join({Signal(1, {0, 0}), Axis(1, 1,
                                     {{0, 1000},
                                      {4, 8},
                                      {28, 4},
                                      {32, 100},
                                      {36, 0x7FFFFFFF},
                                      {64, 0},
                                      {56, 0x7D100},
                                      {56, 0x7D101}})})},
      // --- Watchdog and list ---------------------------------------------------------------------------
      {"SET_WATCHDOG_TIME 2 ms: 66600 card clocks", [] { return Node(SET_WATCHDOG_TIME, {1, 2}); }, {}, 1,
       Card(1, CARD_REG_WATCHDOG_TIME, {66600})},
      {"RESET_WATCHDOG before any SET_WATCHDOG_TIME: 1000", [] { return Node(RESET_WATCHDOG, {2}); }, {}, 1,
       Card(2, CARD_REG_WATCHDOG_TIME, {1000})},
      {"RESET_WATCHDOG after SET_WATCHDOG_TIME 3 ms", [] { return Node(RESET_WATCHDOG, {2}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(SET_WATCHDOG_TIME, {2, 3})); }, 1,
       Card(2, CARD_REG_WATCHDOG_TIME, {99900})},
      {"START_WATCHDOG: control bits 8 and 9", [] { return Node(START_WATCHDOG, {1}); }, {}, 1,
       Card(1, CARD_REG_CONTROL, {0x300})},
      {"START_WATCHDOG keeps the FIFO run bits", [] { return Node(START_WATCHDOG, {1}); },
       [](CTestEngine& e, CCardController&) { e.EnableCardFifo(1); }, 1, Card(1, CARD_REG_CONTROL, {0x303})},
      {"STOP_WATCHDOG clears bits 8 and 9 only", [] { return Node(STOP_WATCHDOG, {1}); },
       [](CTestEngine& e, CCardController&) {
         // The FIFO run bits give 0x3 and the watchdog start makes it 0x303. Both must be on
         // beforehand, or the row could not tell clearing bits 8 and 9 from clearing the whole
         // control register.
         e.EnableCardFifo(1);
         Exec(e, Node(START_WATCHDOG, {1}));
       },
       1, Card(1, CARD_REG_CONTROL, {0x3})},
      {"OPEN_LIST runs card 1's FIFO", [] { return Node(OPEN_LIST, {}); }, {}, 1, Card(1, CARD_REG_CONTROL, {0x3})},
      // --- Stored only, or nothing -------------------------------------------------------------------
      {"SET_BACKLASH stores only", [] { return Node(SET_BACKLASH, {1}, {5}); }, {}, 1, {}},
      {"START_BACKLASH stores only", [] { return Node(START_BACKLASH, {1}); }, {}, 1, {}},
      {"END_BACKLASH stores only", [] { return Node(END_BACKLASH, {1}); }, {}, 1, {}},
      {"SET_CMD_COUNTER is not the engine's", [] { return Node(SET_CMD_COUNTER, {5}); }, {}, 1, {}},
      {"a bad axis writes nothing", [] { return Node(SET_DIR, {17, -1}); }, {}, 1, {}},
      {"axis 0 writes nothing", [] { return Node(RESET_POS, {0}); }, {}, 1, {}},
      {"a bad card writes nothing", [] { return Node(SET_WATCHDOG_TIME, {5, 2}); }, {}, 1, {}},
      {"card 0 writes nothing", [] { return Node(START_WATCHDOG, {0}); }, {}, 1, {}},
  };
  return rows;
}

// Order counts because a move writes the mode register twice, first without the run bit (0x79100)
// and then with it (0x79101). Everything written before the second value is in place when the axis
// starts.
TEST_F(EngineSettings, EachSettingWritesExactlyItsRegistersInOrder) { ExpectRows(SettingRows()); }

const std::vector<CommandRow>& ConfigRows() {
  // In the signal configuration each channel has six bits, so channel c's bit lies 6 * (c - 1)
  // above channel 1's. SET_SD_LOGIC is bit 6 for channel 1 and 12 for channel 2; ENABLE_EL starts
  // at bit 9 and is 15 for channel 2. The alarm bits 30 and 31 are shared by the card, so any of
  // its axes can address them: axis 7 sets bit 30 of card 2.
  static const std::vector<CommandRow> rows = {
      {"SET_SD_LOGIC of channel 1: bit 6", [] { return Node(SET_SD_LOGIC, {1, 1}); }, {}, 0, Signal(1, {0x40})},
      {"SET_SD_LOGIC of card 2 channel 2: bit 12", [] { return Node(SET_SD_LOGIC, {6, 1}); }, {}, 0,
       Signal(2, {0x1000})},
      {"ENABLE_SD of channel 3: bit 19", [] { return Node(ENABLE_SD, {3, 1}); }, {}, 0, Signal(1, {0x80000})},
      {"SET_EL_LOGIC of channel 4: bit 26", [] { return Node(SET_EL_LOGIC, {4, 7}); }, {}, 0, Signal(1, {0x4000000})},
      {"ENABLE_EL of channel 2: bit 15", [] { return Node(ENABLE_EL, {2, 1}); }, {}, 0, Signal(1, {0x8000})},
      {"SET_ORG_LOGIC of channel 1: bit 10", [] { return Node(SET_ORG_LOGIC, {1, 1}); }, {}, 0, Signal(1, {0x400})},
      {"ENABLE_ORG of channel 4: bit 29", [] { return Node(ENABLE_ORG, {4, 1}); }, {}, 0, Signal(1, {0x20000000})},
      {"SET_ALM_LOGIC: bit 30, one per card", [] { return Node(SET_ALM_LOGIC, {7, 1}); }, {}, 0,
       Signal(2, {0x40000000})},
      {"ENABLE_ALM: bit 31", [] { return Node(ENABLE_ALM, {1, 1}); }, {}, 0, Signal(1, {0x80000000})},
      {"a flag of 0 clears the bit and keeps the others", [] { return Node(SET_SD_LOGIC, {1, 0}); },
       [](CTestEngine& e, CCardController&) {
         // These set bits 6, 31 and 14 of one register from two different axes. Clearing bit 6
         // must then leave 0x80004000, which proves that the command changes the shadow's value
         // instead of building a new one.
         Exec(e, Node(SET_SD_LOGIC, {1, 1}));
         Exec(e, Node(ENABLE_ALM, {2, 1}));
         Exec(e, Node(SET_EL_LOGIC, {2, 1}));
       },
       0, Signal(1, {0x80004000})},
      {"a disabled limit stays off for the next velocity move", [] { return PairNode(CON_VMOVE, {{2, -1}}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(ENABLE_EL, {2, 0})); }, 0,
       Join({Signal(1, {0, 0, 0}), Axis(1, 2, ConRegs(kMax, 8, 4, true)),
             Axis(1, 2, Plus(ConRegs(kMax, 8, 4, false), 0x79151))})},
      {"a disabled home input stays off for the next homing move", [] { return PairNode(CON_HMOVE, {{1, 1}}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(ENABLE_ORG, {1, 0})); }, 0,
       Join({Signal(1, {0}), Axis(1, 1, ConRegs(kMax, 8, 4, true)),
             Axis(1, 1, Plus(ConRegs(kMax, 8, 4, false), 0x79111))})},
      {"ENABLE_IO_POS 1: control bit 27 + c first, then mode bit 13", [] { return Node(ENABLE_IO_POS, {2, 1}); }, {},
       0, Join({Card(1, CARD_REG_CONTROL, {0x20000000}), Axis(1, 2, {{56, 0x7B300}})})},
      {"ENABLE_IO_POS of channel 4: control bit 31", [] { return Node(ENABLE_IO_POS, {8, 3}); }, {}, 0,
       Join({Card(2, CARD_REG_CONTROL, {0x80000000}), Axis(2, 4, {{56, 0x7B300}})})},
      {"ENABLE_IO_POS 0 clears both", [] { return Node(ENABLE_IO_POS, {2, 0}); },
       [](CTestEngine& e, CCardController&) {
         // Puts 0x3 into the control register, so the row shows that taking away channel 2's bit
         // 29 keeps the FIFO running.
         e.EnableCardFifo(1);
         Exec(e, Node(ENABLE_IO_POS, {2, 1}));
       },
       0, Join({Card(1, CARD_REG_CONTROL, {0x3}), Axis(1, 2, {{56, 0x79300}})})},
      {"ENABLE_LOCK_ENC 2: bits 19 and 18", [] { return Node(ENABLE_LOCK_ENC, {1, 2}); }, {}, 0,
       Axis(1, 1, {{56, 0xF9300}})},
      {"ENABLE_LOCK_ENC 1: bit 19, bit 18 cleared", [] { return Node(ENABLE_LOCK_ENC, {1, 1}); }, {}, 0,
       Axis(1, 1, {{56, 0xB9300}})},
      {"ENABLE_LOCK_ENC 0: bit 19 cleared", [] { return Node(ENABLE_LOCK_ENC, {1, 0}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(ENABLE_LOCK_ENC, {1, 2})); }, 0,
       Axis(1, 1, {{56, 0x79300}})},
      {"ENABLE_LOCK_ENC 3 leaves the bits, still written", [] { return Node(ENABLE_LOCK_ENC, {1, 3}); },
       [](CTestEngine& e, CCardController&) { Exec(e, Node(ENABLE_LOCK_ENC, {1, 1})); }, 0,
       Axis(1, 1, {{56, 0xB9300}})},
      {"RESET_LOCKED_FLAG: the status shadow without bit 31", [] { return Node(RESET_LOCKED_FLAG, {1}); }, {}, 0,
       Axis(1, 1, {{60, 0}})},
      {"RESET_LOCKED_FLAG keeps what a merge put into the status shadow", [] { return Node(RESET_LOCKED_FLAG, {1}); },
       [](CTestEngine& e, CCardController&) {
         // The mask only says which old bits are dropped; the value is ORed in as it is. With mask
         // 0 all of 0x80000005 therefore lands in the shadow, and the reset then removes bit 31
         // and writes the remaining 5.
         e.WriteMaskedAxisRegister(1, AxisRegisterIndexOf(AXIS_REG_STATUS), static_cast<int32_t>(0x80000005u), 0);
       },
       0, Axis(1, 1, {{60, 5}})},
      {"the soft limits are the feature hub's", [] { return Node(ENABLE_SOFTLIMIT, {1, 1}); }, {}, 0, {}},
      {"a bad axis writes nothing", [] { return Node(ENABLE_EL, {0, 1}); }, {}, 0, {}},
  };
  return rows;
}

TEST_F(EngineSettings, EachConfigurationCommandWritesExactlyItsRegisters) { ExpectRows(ConfigRows()); }

// A setting that rewrites the mode register neither starts nor stops the axis: it sends the run
// and decelerate bits the card was last given, whatever the shadow holds for a buffered move.
TEST_F(EngineSettings, ModeSettingsSendTheRunBitsTheCardHas) {
  // With the shared set-up the card's mode is 0x79100, and each expected value adds only the
  // setting's bits: SET_DIR gives 0x79100 + 0x40 = 0x79140. Run bits taken from the shadow would
  // make it 0x79141 and start the axis.
  const std::vector<CommandRow> rows = {
      {"SET_DIR", [] { return Node(SET_DIR, {1, -1}); }, StoppedThenBuffered, 1, Axis(1, 1, {{56, 0x79140}})},
      {"SET_OUTMODE", [] { return Node(SET_OUTMODE, {1, 2, 0}); }, StoppedThenBuffered, 1,
       Axis(1, 1, {{56, 0x79180}})},
      {"SET_HOME_MODE", [] { return Node(SET_HOME_MODE, {1, 4}); }, StoppedThenBuffered, 1,
       Axis(1, 1, {{56, 0x479100}})},
      {"SET_POSCMP_SOURCE", [] { return Node(SET_POSCMP_SOURCE, {1, 1}); }, StoppedThenBuffered, 1,
       Axis(1, 1, {{56, 0x7D100}})},
      {"ENABLE_IO_POS", [] { return Node(ENABLE_IO_POS, {1, 1}); }, StoppedThenBuffered, 0,
       Join({Card(1, CARD_REG_CONTROL, {0x10000000}), Axis(1, 1, {{56, 0x7B100}})})},
      {"ENABLE_LOCK_ENC", [] { return Node(ENABLE_LOCK_ENC, {1, 2}); }, StoppedThenBuffered, 0,
       Axis(1, 1, {{56, 0xF9100}})},
      {"SET_DIR keeps a decelerating stop's bit 3", [] { return Node(SET_DIR, {1, -1}); },
       [](CTestEngine& e, CCardController&) {
         Exec(e, MoveNode(FAST_PMOVE, {1}, {1000}));
         // Unlike the sudden stop, this leaves the run bit on and adds bit 3, since the axis has
         // to keep running while it slows down. The expected 0x7974B holds bits 0 and 3 next to
         // bit 6 from SET_DIR; a write without bit 3 would take the stop back.
         e.DecelStopAxis(1);
         // As in StoppedThenBuffered, the next move goes into a packet and changes only the
         // shadow, whose run and decelerate bits then no longer describe the card.
         e.BeginFifoPacket(0x1, 1);
         Exec(e, MoveNode(FAST_PMOVE, {1}, {10}, NODE_BUFFERED));
       },
       1, Axis(1, 1, {{56, 0x7974B}})},
  };
  // The check after this call reads engine_ as the table leaves it, so it relies on the rows
  // ending with a buffered move pending on axis 1. Keep that in mind when adding a row.
  ExpectRows(rows);
  // The shadow keeps the buffered move's run bit for the next packet entry.
  EXPECT_EQ(static_cast<uint32_t>(engine_->GetAxisSet(1).value[14]) & AXIS_MODE_RUN, AXIS_MODE_RUN);
}

// WriteMaskedAxisRegister is the general way into the mode register, so it has to respect the
// card's run bits just as the named settings do. The mask decides: only a write that claims the
// run bit may change it.
TEST_F(EngineSettings, AMergedModeBitWriteSendsTheRunBitsTheCardHas) {
  StoppedThenBuffered(*engine_, *controller_);
  // Leaves the set-up's writes out of Writes() but keeps the engine's state: the values expected
  // below still build on 0x79100, the mode after the stopped move.
  Restart();
  // The encoder mode merges bits 16-17 only; the interrupt factor bit 20 only.
  ASSERT_EQ(engine_->WriteMaskedAxisRegister(1, 14, 0x20000, 0x30000), 0);
  // This write covers bit 20 alone, so the encoder bits merged just before must still be there
  // afterwards.
  ASSERT_EQ(engine_->WriteMaskedAxisRegister(1, 14, 0x100000, 0x100000), 0);
  // A write whose mask takes the run bit is meant to start or stop: sent as merged.
  ASSERT_EQ(engine_->WriteMaskedAxisRegister(1, 14, 0x1, 0x1), 0);
  // From 0x79100, dropping bits 16-17 and adding 0x20000 gives 0x69100, bit 20 makes it 0x169100,
  // and the last write adds the run bit. The shadow had that bit on all along, so its absence from
  // the first two values shows that the card's state was used.
  EXPECT_EQ(Writes(), Axis(1, 1, {{56, 0x69100}, {56, 0x169100}, {56, 0x169101}})) << kvttest::Text(Writes());
}

TEST_F(EngineSettings, StoredValuesReachTheNextMove) {
  // The backlash of SET_BACKLASH, armed by START_BACKLASH's first move, added on the turn.
  ASSERT_EQ(Run(Node(START_BACKLASH, {1})), 1);
  // Set after the start on purpose: the amount may change while the compensation is on, and the
  // next turn uses the new one.
  ASSERT_EQ(Run(Node(SET_BACKLASH, {1}, {7})), 1);
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {100})), 0);
  // The axis turns round here, so 50 + 7 = 57 pulses are sent. The register takes the length of
  // the move without its sign. The first move had no earlier direction to turn from and stayed at
  // 100.
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {-50})), 0);
  ASSERT_EQ(Run(Node(END_BACKLASH, {1})), 1);
  // This is another turn, but after END_BACKLASH it gets no extra pulses and stays at 50.
  ASSERT_EQ(Run(MoveNode(CON_PMOVE, {1}, {50})), 0);
  EXPECT_EQ(Requests().Kind(kvttest::kRegisterWriteKind).Device(1).Register(AXIS_REG_PULSES).Channel(1).Values(),
            (std::vector<uint32_t>{100, 57, 50}));
  // The output logic is carried, not written.
  ASSERT_EQ(Run(Node(SET_OUTMODE, {3, 0, 1})), 1);
  // The third int of SET_OUTMODE is the output logic. It can only be seen through the engine's
  // getter, as no register takes it.
  EXPECT_EQ(engine_->GetOutputLogic(3), 1);
  // The watchdog time per card.
  EXPECT_EQ(engine_->GetWatchdogTime(3), 1000);
  // At 33300 clocks per millisecond this is 1998000000, still below the int32_t limit of
  // 2147483647. The time is kept per card number, so card 3 has one although only two cards are
  // simulated; card 5 is out of range and reads 0.
  ASSERT_EQ(Run(Node(SET_WATCHDOG_TIME, {3, 60000})), 1);
  EXPECT_EQ(engine_->GetWatchdogTime(3), 1998000000);
  EXPECT_EQ(engine_->GetWatchdogTime(5), 0);
}

// The contour builder's backlash setter, as the engine calls it.
std::vector<std::tuple<int, int, int, int>> contourCalls;
// Stands in for the builder and only notes its arguments. The notes go to a variable outside the
// fixture, so they outlive a test and have to be cleared by the one that uses them.
int RecordContourBacklash(int axis, int amount, int spread, int enable) {
  contourCalls.emplace_back(axis, amount, spread, enable);
  return 0;
}

TEST_F(EngineSettings, BacklashReachesTheContourBuilderWhileStarted) {
  contourCalls.clear();
  engine_->SetContourBacklashSetter(RecordContourBacklash);
  controller_->Units().SetUnitFlag(1);
  // With this unit 1.25 is 2.5 pulses, which rounds to 3. Rounding before the division would give
  // 1 / 0.5 = 2, so the amount also shows the order of the two steps.
  controller_->Units().SetUnit(2, 0.5);
  ASSERT_EQ(Run(Node(SET_BACKLASH, {2}, {1.25})), 1);  // off: stored only
  EXPECT_TRUE(contourCalls.empty());
  // Starting alone does not call the setter, although an amount is already stored; the first
  // recorded call comes from the SET_BACKLASH that follows. State 2 is the state after a start
  // with no move made yet.
  ASSERT_EQ(Run(Node(START_BACKLASH, {2})), 1);
  EXPECT_EQ(engine_->BacklashState(2), 2);
  ASSERT_EQ(Run(Node(SET_BACKLASH, {2}, {1.25})), 1);  // 2.5 pulses, rounded half away
  ASSERT_EQ(Run(Node(END_BACKLASH, {2})), 1);
  EXPECT_EQ(engine_->BacklashState(2), 0);
  // The spread is read from the system settings, so the test follows their value instead of fixing
  // one. END_BACKLASH passes zeros for amount, spread and enable, which leaves no old amount
  // behind in the builder.
  const std::vector<std::tuple<int, int, int, int>> expected = {{2, 3, theSystemSettings.backlashStep, 1},
                                                                 {2, 0, 0, 0}};
  EXPECT_EQ(contourCalls, expected);
  // Telling the builder about the backlash must not cause any access to the cards.
  EXPECT_TRUE(Requests().empty());
}

// Several threads change bits of one card's control and signal-configuration registers at once;
// each read-modify-write of the shadow is whole, so the card ends with every thread's last bits.
TEST_F(EngineSettings, ConcurrentBitChangesOfOneCardRegisterAreNeverLost) {
  constexpr int kRounds = 200;  // the last round, 199, is odd and releases the FIFO
  // Holds the threads back until all of them exist, so their loops overlap; otherwise an early one
  // could finish its rounds before the last one starts.
  std::atomic<bool> go{false};
  // The body is copied into the thread because the lambda passed in is a temporary that is gone
  // once this call returns. go is taken by reference and has to outlive the threads, which the
  // joins below ensure.
  auto worker = [&](auto&& body) {
    return std::thread([&go, body] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < kRounds; ++i) body(i);
    });
  };
  // Each call owns its node, so the threads share only the engine and the state behind it.
  auto exec = [this](std::unique_ptr<CCommandNode> node) { engine_->Execute(node.get()); };
  std::vector<std::thread> threads;
  // Control: FIFO run bits 0-1, watchdog bits 8-9, compare outputs 28 and 30.
  static_assert(kRounds % 6 == 2, "every thread's last round leaves its bits on");
  // Hold, release and enable change the same two bits, so they share a thread; in separate threads
  // the last writer would be a matter of chance. Round 199 has 199 % 3 = 1 and ends on the
  // release, which leaves bits 0-1 on.
  threads.push_back(worker([this](int i) {
    if (i % 3 == 0) engine_->HoldCardFifo(1);
    if (i % 3 == 1) engine_->ReleaseCardFifo(1);
    if (i % 3 == 2) engine_->EnableCardFifo(1);
  }));
  threads.push_back(worker([exec](int i) { exec(Node(i % 2 ? START_WATCHDOG : STOP_WATCHDOG, {1})); }));
  // This thread and the next also write the mode registers of their own axes, but meet the others
  // in card 1's control register: channels 1 and 3 own bits 28 and 30 there.
  threads.push_back(worker([exec](int i) { exec(Node(ENABLE_IO_POS, {1, i % 2})); }));
  threads.push_back(worker([exec](int i) { exec(Node(ENABLE_IO_POS, {3, i % 2})); }));
  // Signal configuration: a logic bit, a limit enable and the alarm enable.
  threads.push_back(worker([exec](int i) { exec(Node(SET_SD_LOGIC, {2, i % 2})); }));
  // Axis 4 is bit 27. Together with bit 12 of the thread above and bit 31 of the one below, three
  // threads change one register without sharing a bit, so a missing bit at the end means a lost
  // update.
  threads.push_back(worker([exec](int i) { exec(Node(ENABLE_EL, {4, i % 2})); }));
  threads.push_back(worker([exec](int i) { exec(Node(ENABLE_ALM, {1, i % 2})); }));
  go = true;
  // The registers and the shadow are read without a lock below, so every thread must have ended
  // first.
  for (auto& t : threads) t.join();
  // Last rounds: release (bits 0-1), watchdog on, compare outputs on, all signal bits set.
  const uint32_t control = 0x3u | 0x300u | (1u << 28) | (1u << 30);
  const uint32_t signal = (1u << 12) | (1u << 27) | (1u << 31);
  EXPECT_EQ(Sim().Card(1).Register(CARD_REG_CONTROL), control);
  EXPECT_EQ(Sim().Card(1).Register(CARD_REG_SIGNAL_CONFIG), signal);
  // The shadow is compared as well as the card. If two writes reached the card in the wrong order,
  // the shadow could be right while the card kept an older value.
  EXPECT_EQ(static_cast<uint32_t>(engine_->GetCardSet(1).value[CARD_INDEX_CONTROL]), control);
  EXPECT_EQ(static_cast<uint32_t>(engine_->GetCardSet(1).value[CARD_INDEX_SIGNAL_CONFIG]), signal);
}

}  // namespace
