// The command list's queue of nodes: a doubly linked list that owns its nodes.
#pragma once

#include <cstdint>

#include "api/command_node.h"

// Not synchronised itself: the command list holds its one lock around every use.
class CNodeList {
 public:
  CNodeList() = default;
  ~CNodeList() { RemoveAll(); }
  CNodeList(const CNodeList&) = delete;
  CNodeList& operator=(const CNodeList&) = delete;

  // Links the node behind the newest one and numbers it; a null node changes nothing.
  CListNode* AddTail(CListNode* node);
  CListNode* GetHead() const { return first_; }
  // Deletes the oldest node: 1, or 0 when the queue is empty.
  int RemoveHead();
  void RemoveAll();
  int32_t GetCount() const { return count_; }

 private:
  int32_t count_ = 0;
  CListNode* first_ = nullptr;
  CListNode* last_ = nullptr;
};
