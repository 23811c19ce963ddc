// The shared steps of the exported functions' frame.
#include "api/export_frame.h"

#include <new>

#include "card/card_system.h"
#include "card/error_record.h"
#include "kvt_codes.h"

bool EntryPassed(std::initializer_list<int> axes, uint32_t code) {
  return theCardSystem.Controller().CheckEntry(axes.begin(), static_cast<int>(axes.size()), code) == 0;
}

int Refuse(uint32_t code, int32_t error, std::initializer_list<int32_t> params) {
  RaiseError(code, error, params);
  return kRefused;
}

// Callers chain this check with ||, so the first null pointer ends the chain and only one error is
// recorded.
bool OutParamGiven(const void* out, uint32_t code) {
  if (out != nullptr) return true;
  RaiseError(code, ERR_PARAM);
  return false;
}

// The content only views the caller's braced lists, which die with the calling expression, so the
// values are copied into the node and the lists must not be kept.
CCommandNode* BuildCommandNode(uint32_t code, const NodeContent& content) {
  auto* node = new (std::nothrow) CCommandNode;
  if (node == nullptr) return nullptr;
  const auto ints = static_cast<int>(content.ints.size());
  const auto doubles = static_cast<int>(content.doubles.size());
  const auto pointers = static_cast<int>(content.pointers.size());
  // An empty list skips its allocation, and the first failure ends the chain before any value is
  // set.
  const bool allocated = (ints == 0 || node->AllocInts(ints) == 1) &&
                         (doubles == 0 || node->AllocDoubles(doubles) == 1) &&
                         (pointers == 0 || node->AllocPointers(pointers) == 1);
  if (!allocated) {
    delete node;
    return nullptr;
  }
  // Numbering restarts at 1 for each kind: ints {ch, mode} with doubles {d} become int 1, int 2
  // and double 1.
  int index = 1;
  for (const int32_t v : content.ints) node->SetInt(v, index++);
  index = 1;
  for (const double v : content.doubles) node->SetDouble(v, index++);
  index = 1;
  for (void* p : content.pointers) node->SetPointer(p, index++);
  node->SetCode(code);
  node->SetListMarks(content.listable ? NODE_LISTABLE : 0);
  return node;
}

int SubmitCommand(uint32_t code, const NodeContent& content) {
  CCommandNode* node = BuildCommandNode(code, content);
  if (node == nullptr) return kRefused;
  // Even on -1 the node is already gone, so deleting it here would free it twice.
  return theCardSystem.Scheduler().Submit(node);  // the scheduler owns the node from here
}
