// Checked reads of axis and card registers and the status and input decoders built on them.
//
// No lock and no data: every read is one independent driver request, made from the calling
// threads and the worker thread at once. A read that fails (the driver request failed, the
// wrapper refused it, or a status register stuck at all ones) is never decoded as a valid
// reading: each decoder then returns its failure value.
#pragma once

#include <cstdint>

class CRegisterAccess {
 public:
  // Re-reads of an axis status register that reads all ones, after the first read.
  static constexpr int kStatusRereads = 100;

  CRegisterAccess() = default;
  virtual ~CRegisterAccess();

  // --- Basic reads ----------------------------------------------------------------------------
  // Axis 1..16 register at a byte offset of its window. The status register (offset 60) that
  // reads -1 is read again up to 100 times; when it stays -1, ERR_STATUS_READ is recorded under
  // CHECK_STATUS, -1 is stored and -1 returned. 0, or -1 for a bad axis, a null value or a failed
  // request (0 stored for a failed request).
  int ReadAxisRegister(int axis, int offset, int* value) const;
  // Register index 0..31 (offset index x 4).
  int ReadAxisRegisterByIndex(int axis, int index, int* value) const;
  // As ReadAxisRegisterByIndex; for the status, mode and FIFO-mode registers a value of -1 also
  // fails (0 stored, -1 returned). Value registers (positions, counts) are read plainly, since
  // -1 is a valid reading of them.
  int ReadAxisRegisterByIndexStrict(int axis, int index, int* value) const;
  // Card 1..4 register: 0, or -1 (0 stored for a failed request).
  int ReadCardRegister(int card, int offset, int* value) const;
  // As ReadCardRegister; for CARD_REG_FIFO_STATUS a value of -1 also fails.
  int ReadCardRegisterStrict(int card, int offset, int* value) const;
  // Writes a card register; 0 whatever the write's result.
  int WriteCardRegister(int card, int offset, int value) const;

  // --- Card decoders (card 1..4; -1 for a bad card, selector or a failed read) --------------
  // which 0: CARD_REG_CONTROL, 1: CARD_REG_FIFO_STATUS; bits 0-23.
  int ReadCardWord24(int card, int which) const;
  // CARD_REG_FIFO_STATUS bits 0-11 into *level (0 on a failed read); 0.
  int GetFifoLevel(int card, int* level) const;
  // which 1, bit 0: watchdog expired (FIFO status bit 22); which 0, bit 0/1: CONTROL bit 8+bit.
  int GetWatchdogStatus(int card, int which, int bit) const;
  // Raw general input n+1 (0 = active): n 0..15 CARD_REG_INPUTS bit n, 16..18 SFR bit n+1.
  int CheckinBit(int card, int selector, int n) const;
  // Raw general inputs 1-19 in bits 0-18.
  int CheckinByte(int card, int selector) const;
  // group 1: raw dedicated inputs 1-23 in bits 0-22; groups 0 and 2: CARD_REG_SIGNAL_CONFIG.
  // (-1 is also what a signal configuration of all ones reads; ReadSfrWord tells them apart.)
  int CheckSfr(int card, int group) const;
  // CheckSfr's word into *word; 0, or -1 for a bad card or group or a failed read.
  int ReadSfrWord(int card, int group, int* word) const;
  // Raw dedicated input n+1, n 0..16 (selector 1).
  int TestSfrBitLow(int card, int selector, int n) const;
  // Raw dedicated input n+18, n 0..5 (selector 1).
  int TestSfrBitHigh(int card, int selector, int n) const;
  // The card number on the card's switch: 8 - SFR bits 26-28.
  int CheckIC(int card) const;

  // --- Axis decoders (axis 1..16) ---------------------------------------------------------
  int TestAxisModeBit(int axis, int bit) const;          // 1/0; -1
  int TestAxisStatusBit(int axis, int bit) const;        // 1/0; -1
  int TestAxisStatusBitStrict(int axis, int bit) const;  // 1/0; -1 bad argument, -2 read failed or -1
  // bit 0: status bit 0; bits 1..10: AXIS_REG_DONE_SOURCE bit. 1/0; -1
  int TestDoneSourceBit(int axis, int bit) const;
  int IsAxisDone(int axis) const;        // status bit 0 (1 = not moving); -1
  int IsAxisDoneStrict(int axis) const;  // as IsAxisDone; -1 also for a status of -1
  int GetEncoder(int axis, int* value) const;         // AXIS_REG_ENCODER; 0; -1
  int GetLockedFlag(int axis) const;                  // status bit 31; -1
  int GetLockedEncoder(int axis, int* value) const;   // AXIS_REG_LATCH; 0; -1
  int CheckStatus(int axis, int* status) const;       // the whole status word; 0; -1
  // Mode bit 6 set: -1, clear: 1; zeroWhenDone 1 and the axis done: 0; -2 bad axis, failed read.
  int GetCurDir(int axis, int zeroWhenDone) const;
  // As GetCurDir with strict reads: -2 also when the mode or status register reads -1.
  int GetCurDirStrict(int axis, int zeroWhenDone) const;
  // AXIS_REG_FIFO_MODE (strict) bit 6 set: -1, clear: 1; -2
  int GetFifoMoveDir(int axis) const;
  // Limits, each set bit confirmed by a second read: 2 both, -1 negative, 1 positive, 0 none; -3
  int CheckLimit(int axis) const;
  // One strict read per bit, no confirmation; same results; -3 also for a status of -1.
  int CheckLimitStrict(int axis) const;
  int CheckHome(int axis) const;         // status bit 30; -1
  int CheckSD(int axis) const;           // status bit 27; -1
  int CheckAlarm(int axis) const;        // status bit 26, a set bit confirmed by a second read; -1
  int CheckAlarmStrict(int axis) const;  // status bit 26, one strict read; -1
  int CheckPosErrAlarm(int axis) const;  // status bit 21, one strict read; -1
  // 1 when the axis's home input (inverted) equals its channel's home-logic bit, else 0; 0 also
  // for a bad axis or a failed read.
  int IsHomeInputActive(int axis) const;
  // The two words IsHomeInputActive decodes (ReadSfrWord groups 1 and 0) for a card: 0; -1 for a
  // bad card, a null out or a failed read.
  int ReadHomeInputWords(int card, int* inputs, int* logic) const;
  // IsHomeInputActive's decoding of those words for channel 1..4.
  static int HomeInputActiveIn(int inputs, int logic, int channel);
  // Host I/O port read: the value, -1.
  int Inport(int port) const;

 private:
  // One bit of an axis register (strict: through the strict read); a failed read gives readFailure.
  int AxisBit(int axis, int index, int bit, bool strict, int badArgument, int readFailure) const;
  // A status bit that reads as set is read again and counts only when set again: 1/0, -1 failed.
  int ConfirmedStatusBit(int axis, int bit) const;
  // One bit of a card register: 1/0; -1
  int CardBit(int card, int offset, int bit) const;
  int CurDir(int axis, int zeroWhenDone, bool strict) const;
};
