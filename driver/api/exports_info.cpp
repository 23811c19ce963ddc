// The versions of library, kernel driver and card, the recorded errors and the debug variables.
// None of them runs the entry check: they work before start-up.
#include "KVT6430.h"
#include "api/export_frame.h"
#include "api/versions.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/device_layer.h"
#include "card/error_recorder.h"
#include "kvt_codes.h"

namespace {

// get_err reaches the ten newest records.
constexpr int kNewestErrors = 10;
constexpr int kNoError = -1;

bool AllGiven(std::initializer_list<const void*> outs, uint32_t code) {
  for (const void* out : outs) {
    if (!OutParamGiven(out, code)) return false;
  }
  return true;
}

void WriteVersion(const VersionNumbers& version, long* major, long* minor1, long* minor2) {
  *major = version.major;
  *minor1 = version.minor1;
  *minor2 = version.minor2;
}

// Debug variables 1 and 2 hold card 1's list flags and list stop flags, then each of axes 1-4
// its mode and state words.
void RefillDebugVars() {
  const CCardController& controller = theCardSystem.Controller();
  int word = 0;
  controller.GetListFlags(1, &word);
  WriteDebugVar(1, word);
  word = 0;
  controller.GetListStopFlags(1, &word);
  WriteDebugVar(2, word);
  constexpr int kFirstAxisVar = 3;
  constexpr int kDebugAxes = 4;
  for (int axis = 1; axis <= kDebugAxes; ++axis) {
    const int var = kFirstAxisVar + 2 * (axis - 1);
    word = 0;
    controller.GetModeWord(axis, &word);
    WriteDebugVar(var, word);
    word = 0;
    controller.GetStatusWord(axis, &word);
    WriteDebugVar(var + 1, word);
  }
}

}  // namespace

extern "C" {

// --- Versions -------------------------------------------------------------------------------

int get_lib_ver(long* major, long* minor1, long* minor2) {
  return Guarded(kRefused, [=] {
    if (!AllGiven({major, minor1, minor2}, GET_LIB_VER_CODE)) return kRefused;
    WriteVersion(LibraryVersion(), major, minor1, minor2);
    return 0;
  });
}

// Nothing is written when the driver does not answer.
int get_sys_ver(long* major, long* minor1, long* minor2) {
  return Guarded(kRefused, [=] {
    if (!AllGiven({major, minor1, minor2}, GET_SYS_VER_CODE)) return kRefused;
    VersionNumbers version;
    if (ReadDriverVersion(&version) != 0) return kRefused;
    WriteVersion(version, major, minor1, minor2);
    return 0;
  });
}

// A card number outside the cards found answers for card 1; a failed read answers all zeros
// and -1.
int get_card_ver(long cardno, long* type, long* major, long* minor1, long* minor2) {
  return Guarded(kRefused, [=] {
    if (!AllGiven({type, major, minor1, minor2}, GET_CARD_VER_CODE)) return kRefused;
    CardVersion version;
    const int result = ReadCardVersion(cardno, &version);
    *type = version.type;
    *major = version.major;
    *minor1 = version.minor1;
    *minor2 = version.minor2;
    return result;
  });
}

// --- Errors ---------------------------------------------------------------------------------

// Index 1 is the newest record. An index outside 1..10 or beyond the records stored answers -1
// in *data and as the result.
int get_err(int index, int* data) {
  return Guarded(kRefused, [=] {
    if (!OutParamGiven(data, GET_ERR_CODE)) return kRefused;
    ErrorRecord record;
    if (index < 1 || index > kNewestErrors || theErrorRecorder.GetError(index, &record) != 0) {
      *data = kNoError;
      return kRefused;
    }
    *data = record.code;
    return 0;
  });
}

int reset_err(void) {
  return Guarded(kRefused, [] {
    theErrorRecorder.Reset();
    return 0;
  });
}

// 0 when nothing was recorded since the ring was set up or cleared.
int get_last_err(void) {
  return Guarded(kRefused, [] {
    ErrorRecord record;
    theErrorRecorder.GetLatestError(&record);
    return static_cast<int>(record.code);
  });
}

// --- Debug variables ------------------------------------------------------------------------

int get_debug_ivar(int index, int* value) {
  return Guarded(kRefused, [=] {
    if (index < 1 || index > kDebugVarCount) return kRefused;
    if (!OutParamGiven(value, GET_DEBUG_IVAR_CODE)) return kRefused;
    DrvGetBufferStatus();
    RefillDebugVars();
    *value = ReadDebugVar(index);
    return 0;
  });
}

}  // extern "C"
