// The list record: the flat copy of a listed command node that the list players read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "api/command_node.h"

// Pointer entries are native pointers, so the record is wider than the card-era 184 bytes; it is
// only exchanged inside the library. Entries behind a node's counts are 0, never a stale value.
struct ListRecord {
  uint32_t code = 0;  // 0: the queue was empty
  void* pointers[kMaxNodeParams] = {};
  int32_t ints[kMaxNodeParams] = {};
  double doubles[kMaxNodeParams] = {};
  uint8_t bytes[kMaxNodeParams] = {};
  uint8_t listMarks = 0;   // flags byte 0 of the node
  uint8_t routeFlags = 0;  // flags byte 1; ROUTE_LOOKAHEAD sends the record to the lookahead path
  uint8_t reserved[4] = {};
};

static_assert(sizeof(void*) == 8, "the record layout below is that of 64-bit pointers");
static_assert(offsetof(ListRecord, code) == 0);
static_assert(offsetof(ListRecord, pointers) == 8);
static_assert(offsetof(ListRecord, ints) == 88);
static_assert(offsetof(ListRecord, doubles) == 128);
static_assert(offsetof(ListRecord, bytes) == 208);
static_assert(offsetof(ListRecord, listMarks) == 218);
static_assert(offsetof(ListRecord, routeFlags) == 219);
static_assert(offsetof(ListRecord, reserved) == 220);
static_assert(sizeof(ListRecord) == 224);

// The record of a node: its code, marks, route flags and the entries it holds; all else 0.
ListRecord MakeListRecord(const CCommandNode& node);
