// Axis queries, the position-compare output and encoder latch settings, and the fill states of
// the command list, the driver queue, the card FIFO and the dwell.
#include "KVT6430.h"
#include "api/export_frame.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "card/register_map.h"
#include "kvt_codes.h"

namespace {

CCardController& Controller() { return theCardSystem.Controller(); }

// The stop causes of AXIS_REG_DONE_SOURCE (its bits 1-7) and the bits get_done_source adds.
constexpr int kDoneSourceShift = 1;
constexpr uint32_t kDoneSourceCauses = 0x7F;
constexpr long kSourceBeyondPositiveSoftLimit = 0x100;
constexpr long kSourceBeyondNegativeSoftLimit = 0x200;
constexpr long kSourcePaused = 0x400;

// The signal decoders' bad-argument or failed-read value.
constexpr int kDecoderFailed = -1;

// A signal decoder's answer as check_home, check_SD and check_alarm return it.
int SignalAnswer(int decoded) { return decoded == kDecoderFailed ? kSignalQueryFailed : decoded; }

bool ValidFlag(int flag) { return flag == 0 || flag == 1; }

// 1 while the axis is paused: a list axis by card 1's list pause, any other by its state word.
bool IsPaused(int ch) {
  int flags = 0;
  if (Controller().IsListAxis(ch) == 1) {
    return Controller().GetListStopFlags(1, &flags) == 0 && (flags & BitOf(LIST_STOP_PAUSED)) != 0;
  }
  return Controller().GetStatusWord(ch, &flags) == 0 && (flags & BitOf(STATE_PAUSED)) != 0;
}

}  // namespace

extern "C" {

// --- Axis queries -----------------------------------------------------------------------------

int get_rel_pos(int ch, double* rel_pos) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, GET_REL_POS)) {
      if (rel_pos != nullptr) *rel_pos = 0.0;
      return kRefused;
    }
    if (!OutParamGiven(rel_pos, GET_REL_POS)) return kRefused;
    int pulses = 0;
    const int result = Controller().GetRelPos(ch, &pulses);
    *rel_pos = Controller().Units().PulsesToUnits(ch, pulses);
    return result;
  });
}

int get_cur_dir(int ch) {
  return Guarded(kDirectionQueryFailed, [ch] {
    if (!EntryPassed({ch}, GET_CUR_DIR)) return kDirectionQueryFailed;
    constexpr int kZeroWhenDone = 1;
    return Controller().GetCurDir(ch, kZeroWhenDone);
  });
}

int check_status(int ch) {
  return Guarded(kRefused, [ch] {
    if (!EntryPassed({ch}, CHECK_STATUS)) return kRefused;
    int status = 0;
    return Controller().CheckStatus(ch, &status) == 0 ? status : kRefused;
  });
}

// Files its entry-check errors under CHECK_STATUS.
int check_limit(int ch) {
  return Guarded(kSignalQueryFailed, [ch] {
    if (!EntryPassed({ch}, CHECK_STATUS)) return kSignalQueryFailed;
    return Controller().CheckLimit(ch);
  });
}

int check_home(int ch) {
  return Guarded(kSignalQueryFailed, [ch] {
    if (!EntryPassed({ch}, CHECK_HOME)) return kSignalQueryFailed;
    return SignalAnswer(Controller().CheckHome(ch));
  });
}

int check_SD(int ch) {
  return Guarded(kSignalQueryFailed, [ch] {
    if (!EntryPassed({ch}, CHECK_SD)) return kSignalQueryFailed;
    return SignalAnswer(Controller().CheckSD(ch));
  });
}

int check_alarm(int ch) {
  return Guarded(kSignalQueryFailed, [ch] {
    if (!EntryPassed({ch}, CHECK_ALARM)) return kSignalQueryFailed;
    return SignalAnswer(Controller().CheckAlarm(ch));
  });
}

int check_softlimit(int ch) {
  return Guarded(kSignalQueryFailed, [ch] {
    if (!EntryPassed({ch}, CHECK_SOFTLIMIT)) return kSignalQueryFailed;
    return Controller().GetSoftLimitState(ch);
  });
}

double get_rate(int ch) {
  return Guarded(kSpeedQueryFailed, [ch] {
    if (!EntryPassed({ch}, GET_RATE)) return kSpeedQueryFailed;
    double rate = 0.0;
    return Controller().GetRate(ch, &rate) == 0 ? rate : kSpeedQueryFailed;
  });
}

int get_encoder(int ch, long* en_pos) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, GET_ENCODER)) return kRefused;
    if (!OutParamGiven(en_pos, GET_ENCODER)) return kRefused;
    int counts = 0;
    const int result = Controller().GetEncoder(ch, &counts);
    *en_pos = result == 0 ? counts : 0;
    return result;
  });
}

int get_done_source(int ch, long* src) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, GET_DONE_SOURCE)) return kRefused;
    if (!OutParamGiven(src, GET_DONE_SOURCE)) return kRefused;
    int value = 0;
    const int result = Controller().ReadAxisRegister(ch, AXIS_REG_DONE_SOURCE, &value);
    long causes = static_cast<long>((static_cast<uint32_t>(value) >> kDoneSourceShift) & kDoneSourceCauses);
    const int softLimit = Controller().GetSoftLimitState(ch);
    if (softLimit == 1) causes += kSourceBeyondPositiveSoftLimit;
    if (softLimit == -1) causes += kSourceBeyondNegativeSoftLimit;
    if (IsPaused(ch)) causes += kSourcePaused;
    *src = causes;
    return result;
  });
}

int get_locked_flag(int ch) {
  return Guarded(kRefused, [ch] {
    if (!EntryPassed({ch}, GET_LOCKED_FLAG)) return kRefused;
    return Controller().GetLockedFlag(ch);
  });
}

// num is not used: the card latches one value per axis.
int get_locked_encoder(int ch, int /*num*/, int* enc) {
  return Guarded(kRefused, [&] {
    if (!EntryPassed({ch}, GET_LOCKED_ENCODER)) return kRefused;
    if (!OutParamGiven(enc, GET_LOCKED_ENCODER)) return kRefused;
    int value = 0;
    const int result = Controller().GetLockedEncoder(ch, &value);
    *enc = result == 0 ? value : 0;
    return result;
  });
}

// --- Position compare and encoder latch ------------------------------------------------------

int enable_io_pos(int ch, int flag) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, ENABLE_IO_POS)) return kRefused;
    if (!ValidFlag(flag)) return Refuse(ENABLE_IO_POS, ERR_PARAM, {ch, flag});
    return SubmitCommand(ENABLE_IO_POS, {.ints = {ch, flag}});
  });
}

int set_io_pos(int ch, int open_pos, int close_pos) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, SET_IO_POS)) return kRefused;
    return SubmitCommand(SET_IO_POS, {.ints = {ch, open_pos, close_pos}});
  });
}

int set_poscmp_source(int ch, int mode) {
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, SET_POSCMP_SOURCE)) return kRefused;
    if (!ValidFlag(mode)) return Refuse(SET_POSCMP_SOURCE, ERR_PARAM, {ch, mode});
    // The absolute source compares the encoder, which channels 1 and 2 have.
    if (mode == 1 && Controller().CheckEncoderChannel(ch, SET_POSCMP_SOURCE) != 0) return kRefused;
    return SubmitCommand(SET_POSCMP_SOURCE, {.ints = {ch, mode}});
  });
}

int enable_lock_enc(int ch, int flag) {
  constexpr int kLastLatchMode = 2;
  return Guarded(kRefused, [=] {
    if (!EntryPassed({ch}, ENABLE_LOCK_ENC)) return kRefused;
    if (Controller().CheckEncoderChannel(ch, ENABLE_LOCK_ENC) != 0) return kRefused;
    if (flag < 0 || flag > kLastLatchMode) return Refuse(ENABLE_LOCK_ENC, ERR_PARAM, {ch, flag});
    // Modes 1 and 2 take the axis's latch function, 0 gives it back.
    if (Controller().CheckModeInterlock(ch, ENABLE_LOCK_ENC, flag) == -1) return kRefused;
    return SubmitCommand(ENABLE_LOCK_ENC, {.ints = {ch, flag}});
  });
}

int reset_locked_flag(int ch) {
  return Guarded(kRefused, [ch] {
    if (!EntryPassed({ch}, RESET_LOCKED_FLAG)) return kRefused;
    return SubmitCommand(RESET_LOCKED_FLAG, {.ints = {ch}});
  });
}

// --- Buffers and dwell --------------------------------------------------------------------

int check_cmdbuf_status(void) {
  return Guarded(kRefused, [] { return theCardSystem.Scheduler().ListCount(); });
}

// A failed request leaves the status word of the last one that succeeded.
int check_drvbuf_status(void) {
  return Guarded(kRefused, [] {
    DrvGetBufferStatus();
    return static_cast<int>(DriverBufferStatus());
  });
}

// -1 when card 1's FIFO status cannot be read (no card found, or the request failed): an
// unknown level is not reported as an empty FIFO.
int check_fifo_status(void) {
  return Guarded(kRefused, [] {
    int level = 0;
    return Controller().GetFifoLevel(1, &level) == 0 ? level : kRefused;
  });
}

int check_delay_status(void) {
  return Guarded(kRefused, [] { return Controller().GetDelayTicks() != 0 ? 1 : 0; });
}

}  // extern "C"
