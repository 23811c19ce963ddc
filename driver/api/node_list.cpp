// The node queue: appending, removing the oldest node, emptying.
#include "api/node_list.h"

CListNode* CNodeList::AddTail(CListNode* node) {
  if (node == nullptr) return nullptr;
  node->next = nullptr;
  node->prev = last_;
  // A queue that never runs empty numbers on for ever: wrap instead of overflowing.
  node->index = (last_ == nullptr || last_->index == INT32_MAX) ? 1 : last_->index + 1;
  if (last_ != nullptr) {
    last_->next = node;
  } else {
    first_ = node;
  }
  last_ = node;
  ++count_;
  return node;
}

int CNodeList::RemoveHead() {
  CListNode* head = first_;
  if (head == nullptr) return 0;
  first_ = head->next;
  if (first_ != nullptr) {
    first_->prev = nullptr;
  } else {
    last_ = nullptr;
  }
  --count_;
  delete head;
  return 1;
}

void CNodeList::RemoveAll() {
  while (RemoveHead() != 0) {
  }
}
