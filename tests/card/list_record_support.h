// Test helpers for the list players: list records built by hand, and nodes submitted to the
// scheduler as an exported function would submit them.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "api/command_node.h"
#include "api/command_scheduler.h"
#include "api/list_record.h"
#include "card/card_system.h"

namespace kvttest {

// A listed record of the code with the given ints and doubles (at most ten of each).
inline ListRecord Record(uint32_t code, std::initializer_list<int32_t> ints = {},
                         std::initializer_list<double> doubles = {}) {
  ListRecord r;
  r.code = code;
  int i = 0;
  for (int32_t v : ints) r.ints[i++] = v;
  i = 0;
  for (double v : doubles) r.doubles[i++] = v;
  r.listMarks = NODE_LISTABLE;
  return r;
}

// A listable node of the code handed to theCardSystem's scheduler; Submit's result.
inline int SubmitListable(uint32_t code, std::initializer_list<int32_t> ints = {},
                          std::initializer_list<double> doubles = {}) {
  auto* node = new CCommandNode;
  node->SetCode(code);
  node->AllocInts(static_cast<int>(ints.size()));
  int i = 1;
  for (int32_t v : ints) node->SetInt(v, i++);
  node->AllocDoubles(static_cast<int>(doubles.size()));
  i = 1;
  for (double v : doubles) node->SetDouble(v, i++);
  node->SetListMarks(NODE_LISTABLE);
  return theCardSystem.Scheduler().Submit(node);
}

}  // namespace kvttest
