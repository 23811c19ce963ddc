// Flattening a command node into a list record.
#include "api/list_record.h"

// Turns the node's 1-based entries into the record's 0-based arrays, each loop bounded by the
// node's own count: with two ints, ints[0] and ints[1] are filled and the rest keep their initial
// 0.
ListRecord MakeListRecord(const CCommandNode& node) {
  ListRecord record;
  record.code = node.GetCode();
  record.listMarks = node.GetListMarks();
  record.routeFlags = node.GetRouteFlags();
  for (int i = 1; i <= node.PointerCount(); ++i) record.pointers[i - 1] = node.GetPointer(i);
  for (int i = 1; i <= node.IntCount(); ++i) record.ints[i - 1] = node.GetInt(i);
  for (int i = 1; i <= node.DoubleCount(); ++i) record.doubles[i - 1] = node.GetDouble(i);
  for (int i = 1; i <= node.ByteCount(); ++i) record.bytes[i - 1] = node.GetByte(i);
  return record;
}
