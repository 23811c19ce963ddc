// The frame of the exported functions: the entry check, the recording of a refused argument, the
// command node and its submission, the failure results of the queries, and the guard that keeps
// C++ exceptions inside the library.
//
// A command export:    Guarded(kRefused, [&] {
//                        if (!EntryPassed({ch}, CODE)) return kRefused;
//                        if (bad argument) return Refuse(CODE, ERR_..., {ch, ...});
//                        ... state checks, position table ...
//                        return SubmitCommand(CODE, {.ints = {ch}, .doubles = {d}, .listable = true});
//                      });
// A query export:      Guarded(failure, [&] {
//                        if (!EntryPassed({ch}, CODE)) return failure;
//                        if (!OutParamGiven(out, CODE)) return failure;
//                        ... read on the calling thread, write *out ...
//                      });
#pragma once

#include <cstdint>
#include <initializer_list>

#include "api/command_node.h"

// What a refused call returns: command, setting and most query functions.
inline constexpr int kRefused = -1;
// Queries for which -1 is a valid answer.
inline constexpr int kDirectionQueryFailed = -2;  // get_cur_dir
inline constexpr int kSignalQueryFailed = -3;     // check_limit, check_home, check_SD, check_alarm, check_softlimit
// Queries with a double result: get_conspeed, get_vector_conspeed, get_rate.
inline constexpr double kSpeedQueryFailed = -1.0;

// Runs the body of an export; an exception that escapes it (none should) gives failure instead,
// since none may cross the C interface.
template <class Result, class Body>
Result Guarded(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    return failure;
  }
}

// Step 1 of every frame: the entry check with the call's axes (axis 1 for a function without
// one) under its command code. False when it refused; it has then recorded its error.
bool EntryPassed(std::initializer_list<int> axes, uint32_t code);

// A refused argument or state: error recorded under code with the parameters the check names
// (the others keep what the error template holds); kRefused.
int Refuse(uint32_t code, int32_t error, std::initializer_list<int32_t> params = {});

// An out-parameter the call must write: a null one is refused with ERR_PARAM under code (false).
bool OutParamGiven(const void* out, uint32_t code);

// What a command node carries, 1-based in the order given.
struct NodeContent {
  std::initializer_list<int32_t> ints = {};
  std::initializer_list<double> doubles = {};
  std::initializer_list<void*> pointers = {};
  bool listable = false;  // NODE_LISTABLE: the command may be recorded in an open list
};

// A new node with the code and content; null (nothing recorded) when it could not be made.
CCommandNode* BuildCommandNode(uint32_t code, const NodeContent& content);
// Steps 5-7 of the command frame: the node built and submitted. Submit's result (0 taken, -1 the
// command list refused it); kRefused without a record when no node could be made.
int SubmitCommand(uint32_t code, const NodeContent& content);
