// Command node: parameter arrays with 1-based, bounds-checked access.
#include "api/command_node.h"

#include <new>

#include "card/error_record.h"
#include "kvt_codes.h"

namespace {

// Frees the old array and puts n zeroed entries in its place; refuses n outside 0..10.
template <typename T>
int Reallocate(T*& array, uint8_t& count, int n) {
  // Tested before anything is freed, so a refused count such as 11 keeps the old array and its
  // values.
  if (n < 0 || n > kMaxNodeParams) {
    RaiseError(ERRKEY_NODE_PARAMS, ERR_PARAM);
    return 0;
  }
  delete[] array;
  // Pointer and count are cleared before allocating, so a failed allocation leaves no dangling
  // pointer for the destructor to free again.
  array = nullptr;
  count = 0;
  if (n == 0) return 1;
  // The trailing parentheses zero the entries, so a parameter nobody set reads as 0.
  array = new (std::nothrow) T[static_cast<unsigned>(n)]();
  if (array == nullptr) return 0;
  count = static_cast<uint8_t>(n);
  return 1;
}

template <typename T>
bool InRange(const T* array, uint8_t count, int index) {
  // With a count of 3, indexes 1 to 3 pass and map to entries 0 to 2.
  return array != nullptr && index >= 1 && index <= count;
}

}  // namespace

CCommandNode::~CCommandNode() {
  // Frees the array only; whatever its entries point to is not deleted here.
  delete[] pointerParams_;
  delete[] intParams_;
  delete[] doubleParams_;
  delete[] byteParams_;
}

int CCommandNode::AllocPointers(int n) { return Reallocate(pointerParams_, pointerCount_, n); }
int CCommandNode::AllocInts(int n) { return Reallocate(intParams_, intCount_, n); }
int CCommandNode::AllocDoubles(int n) { return Reallocate(doubleParams_, doubleCount_, n); }
int CCommandNode::AllocBytes(int n) { return Reallocate(byteParams_, byteCount_, n); }

int CCommandNode::SetInt(int32_t value, int index) {
  // The 0 result is the only sign that a value was dropped, for instance when AllocInts was not
  // called first.
  if (!InRange(intParams_, intCount_, index)) return 0;
  intParams_[index - 1] = value;
  return 1;
}

int CCommandNode::SetDouble(double value, int index) {
  if (!InRange(doubleParams_, doubleCount_, index)) return 0;
  doubleParams_[index - 1] = value;
  return 1;
}

int CCommandNode::SetPointer(void* pointer, int index) {
  if (!InRange(pointerParams_, pointerCount_, index)) return 0;
  pointerParams_[index - 1] = pointer;
  return 1;
}

int32_t CCommandNode::GetInt(int index) const {
  // A stored 0 and an index out of range look the same here; IntCount() tells them apart.
  return InRange(intParams_, intCount_, index) ? intParams_[index - 1] : 0;
}

double CCommandNode::GetDouble(int index) const {
  return InRange(doubleParams_, doubleCount_, index) ? doubleParams_[index - 1] : 0.0;
}

void* CCommandNode::GetPointer(int index) const {
  return InRange(pointerParams_, pointerCount_, index) ? pointerParams_[index - 1] : nullptr;
}

uint8_t CCommandNode::GetByte(int index) const {
  return InRange(byteParams_, byteCount_, index) ? byteParams_[index - 1] : 0;
}
