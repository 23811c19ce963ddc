// The card's general and special-function inputs and its outputs, host I/O ports, the card's
// switch number, the watchdog and card 1's command counter.
//
// Inputs read 0 on the card when active; these functions answer 1 for an active input. A read
// that fails is answered with -1, never as a set of inputs.
#include "KVT6430.h"
#include "api/export_frame.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

CCardController& Controller() { return theCardSystem.Controller(); }

constexpr int kGeneralInputs = 19;
constexpr uint32_t kGeneralInputsMask = 0x7FFFF;
constexpr int kSfrInputs = 23;
constexpr uint32_t kSfrInputsMask = 0x7FFFFF;
constexpr int kSfrLowInputs = 17;  // inputs 1-17 in the register's bits 0-16, 18-23 above
constexpr int kOutputs = 24;
// The output bits of an output word; the bits above are the card's command bits.
constexpr int32_t kOutputBitsMask = 0xFFFFFF;
constexpr int32_t kPortByteMask = 0xFF;
// Host I/O ports are 16-bit addresses: a larger id would reach whatever port its low bits name.
constexpr int kMaxPort = 0xFFFF;
constexpr int kMinWatchdogTime = 1;
constexpr int kMaxWatchdogTime = 60000;
// The decoders' bad-argument or failed-read value.
constexpr int kDecoderFailed = -1;

bool ValidCard(int cardno) { return cardno >= 1 && cardno <= theCardSystem.GetCardCount(); }
bool ValidPort(int portid) { return portid >= 0 && portid <= kMaxPort; }

// A raw input word with `mask`'s inputs as active-high bits.
int ActiveInputs(uint32_t raw, uint32_t mask) { return static_cast<int>(~raw & mask); }
// A raw input bit as 1 active, 0 inactive.
int ActiveInput(int rawBit) { return rawBit == kDecoderFailed ? kRefused : 1 - rawBit; }

// The watchdog commands that name only the card.
int WatchdogCommand(uint32_t code, int cardno) {
  return Guarded(kRefused, [=] {
    if (!ValidCard(cardno)) return Refuse(code, ERR_CARD, {cardno});
    return SubmitCommand(code, {.ints = {cardno}});
  });
}

}  // namespace

extern "C" {

// --- Card inputs and outputs ----------------------------------------------------------------

int checkin_byte(int cardno) {
  return Guarded(kRefused, [cardno] {
    if (!EntryPassed({1}, CHECKIN_BYTE)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(CHECKIN_BYTE, ERR_CARD, {cardno});
    constexpr int kGeneralSelector = 0;
    const int raw = Controller().CheckinByte(cardno, kGeneralSelector);
    if (raw == kDecoderFailed) return kRefused;
    return ActiveInputs(static_cast<uint32_t>(raw), kGeneralInputsMask);
  });
}

int checkin_bit(int cardno, int bitno) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({1}, CHECKIN_BIT)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(CHECKIN_BIT, ERR_CARD, {cardno, bitno});
    if (bitno < 1 || bitno > kGeneralInputs) return Refuse(CHECKIN_BIT, ERR_BIT_NUMBER, {cardno, bitno});
    constexpr int kGeneralSelector = 0;
    return ActiveInput(Controller().CheckinBit(cardno, kGeneralSelector, bitno - 1));
  });
}

int check_sfr(int cardno) {
  return Guarded(kRefused, [cardno] {
    if (!EntryPassed({1}, CHECK_SFR)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(CHECK_SFR, ERR_CARD, {cardno});
    constexpr int kInputGroup = 1;
    int raw = 0;
    if (Controller().ReadSfrWord(cardno, kInputGroup, &raw) != 0) return kRefused;
    return ActiveInputs(static_cast<uint32_t>(raw), kSfrInputsMask);
  });
}

int check_sfr_bit(int cardno, int bitno) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({1}, CHECK_SFR_BIT)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(CHECK_SFR_BIT, ERR_CARD, {cardno, bitno});
    if (bitno < 1 || bitno > kSfrInputs) return Refuse(CHECK_SFR_BIT, ERR_BIT_NUMBER, {cardno, bitno});
    constexpr int kInputSelector = 1;
    const int raw = bitno <= kSfrLowInputs
                        ? Controller().TestSfrBitLow(cardno, kInputSelector, bitno - 1)
                        : Controller().TestSfrBitHigh(cardno, kInputSelector, bitno - kSfrLowInputs - 1);
    return ActiveInput(raw);
  });
}

// The outputs become the low 24 bits of bytedata; higher bits would reach the output word's
// command bits, so they are dropped.
int outport_byte(int cardno, int bytedata) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({1}, OUTPORT_BYTE)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(OUTPORT_BYTE, ERR_CARD, {cardno, bytedata});
    if (bytedata < 0) return Refuse(OUTPORT_BYTE, ERR_PARAM, {cardno, bytedata});
    return SubmitCommand(OUTPORT_BYTE, {.ints = {cardno, bytedata & kOutputBitsMask}});
  });
}

int outport_bit(int cardno, int bitno, int status) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({1}, OUTPORT_BIT)) return kRefused;
    if (!ValidCard(cardno)) return Refuse(OUTPORT_BIT, ERR_CARD, {cardno, bitno, status});
    if (bitno < 1 || bitno > kOutputs) return Refuse(OUTPORT_BIT, ERR_BIT_NUMBER, {cardno, bitno, status});
    if (status != 0 && status != 1) return Refuse(OUTPORT_BIT, ERR_PARAM, {cardno, bitno, status});
    return SubmitCommand(OUTPORT_BIT, {.ints = {cardno, bitno, status}});
  });
}

// --- Host ports and the card's switch ---------------------------------------------------------

int Outport(int portid, unsigned char byte) {
  return Guarded(kRefused, [=] {
    if (!ValidPort(portid)) return Refuse(OUTPORT_CODE, ERR_PARAM, {portid});
    return SubmitCommand(OUTPORT_CODE, {.ints = {portid, byte & kPortByteMask}});
  });
}

// A port outside the host's port range answers like a failed request.
int Inport(int portid) {
  return Guarded(kRefused, [portid] { return ValidPort(portid) ? Controller().Inport(portid) : kRefused; });
}

int check_IC(int cardno) {
  return Guarded(kRefused, [cardno] {
    if (!ValidCard(cardno)) return Refuse(CHECK_IC, ERR_CARD, {cardno});
    return Controller().CheckIC(cardno);
  });
}

// --- Watchdog -------------------------------------------------------------------------------

int set_watchdog_time(int cardno, int time) {
  return Guarded(kRefused, [=] {
    if (!ValidCard(cardno)) return Refuse(SET_WATCHDOG_TIME, ERR_CARD, {cardno, time});
    if (time < kMinWatchdogTime || time > kMaxWatchdogTime) {
      return Refuse(SET_WATCHDOG_TIME, ERR_WATCHDOG_TIME, {cardno, time});
    }
    return SubmitCommand(SET_WATCHDOG_TIME, {.ints = {cardno, time}});
  });
}

int reset_watchdog(int cardno) { return WatchdogCommand(RESET_WATCHDOG, cardno); }
int start_watchdog(int cardno) { return WatchdogCommand(START_WATCHDOG, cardno); }
int stop_watchdog(int cardno) { return WatchdogCommand(STOP_WATCHDOG, cardno); }

int get_watchdog_status(int cardno) {
  return Guarded(kRefused, [cardno] {
    if (!ValidCard(cardno)) return Refuse(GET_WATCHDOG_STATUS, ERR_CARD, {cardno});
    constexpr int kFifoStatusWord = 1;
    constexpr int kExpiredBit = 0;
    return Controller().GetWatchdogStatus(cardno, kFifoStatusWord, kExpiredBit);
  });
}

// --- Command counter (card 1) -------------------------------------------------------------

// -1 when the counter cannot be read (no card found, or the request failed); a counter is
// never set below 0.
int get_cmd_counter(void) {
  return Guarded(kRefused, [] {
    int value = 0;
    return Controller().ReadCardRegister(1, CARD_REG_CMD_COUNTER, &value) == 0 ? value : kRefused;
  });
}

int set_cmd_counter(int counter) {
  return Guarded(kRefused, [counter] {
    if (counter < 0) return Refuse(SET_CMD_COUNTER, ERR_PARAM, {counter});
    return Controller().WriteCardRegister(1, CARD_REG_CMD_COUNTER, counter);
  });
}

int reset_cmd_counter(void) {
  return Guarded(kRefused, [] { return Controller().WriteCardRegister(1, CARD_REG_CMD_COUNTER, 0); });
}

}  // extern "C"
