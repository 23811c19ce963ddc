// The entry check every exported function with axes (or axis 1) runs before its own checks.
#include "api/versions.h"
#include "card/card_controller.h"
#include "card/card_system.h"
#include "card/error_record.h"
#include "kvt_codes.h"

namespace {

constexpr int kStateOrAxisError = -1;
constexpr int kVersionError = -2;

// The entry check names only the error code: the template's parameters stay as they are.
int Refuse(uint32_t code, int32_t error, int result) {
  RaiseError(code, error);
  return result;
}

}  // namespace

int CCardController::CheckEntry(const int* axes, int count, uint32_t code) const {
  if (IsReady() != 1) return Refuse(code, ERR_NOT_READY, kStateOrAxisError);
  const int totalAxes = theCardSystem.GetAxisCount();
  for (int i = 0; axes != nullptr && i < count; ++i) {
    const int axis = axes[i];
    if (axis < 1 || axis > totalAxes) return Refuse(code, ERR_AXIS, kStateOrAxisError);
    for (int j = 0; j < i; ++j) {
      if (axes[j] == axis) return Refuse(code, ERR_AXIS_TWICE, kStateOrAxisError);
    }
  }
  // Read again on every call: a driver or card that stops answering stops the library.
  const int32_t mismatch = FirstVersionMismatch(1);
  if (mismatch != 0) return Refuse(code, mismatch, kVersionError);
  return 0;
}
