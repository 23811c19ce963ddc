// The command node: one command code with typed parameter arrays, list marks, route flags and slice kind.
#pragma once

#include <cstdint>

// List marks (flags byte 0).
inline constexpr uint32_t NODE_LISTABLE = 0x01;        // the command may be recorded in a list
inline constexpr uint32_t NODE_LOOKAHEAD_ITEM = 0x02;  // routed to lookahead by the command list
// Route flags (flags byte 1).
inline constexpr uint32_t NODE_BUFFERED = 0x100;   // buffered bank, packed into the FIFO packet
inline constexpr uint32_t NODE_LOOKAHEAD = 0x200;  // lookahead item or contour segment: no backlash
inline constexpr uint32_t NODE_TANGENT = 0x400;    // lookahead line while tangential following is on

// The same route flags as the byte that SetRouteFlags takes and a list record carries.
inline constexpr uint8_t ROUTE_BUFFERED = NODE_BUFFERED >> 8;
inline constexpr uint8_t ROUTE_LOOKAHEAD = NODE_LOOKAHEAD >> 8;
inline constexpr uint8_t ROUTE_TANGENT = NODE_TANGENT >> 8;

// Kind of host slice a node was expanded from; it travels into the FIFO packet.
enum SliceKind : int32_t {
  SLICE_DIRECT = 0,
  SLICE_CON_PMOVE = 1,
  SLICE_CON_LINE = 2,
  SLICE_FAST_PMOVE = 3,
  SLICE_FAST_LINE = 4,
  SLICE_CON_ARC = 5,
  SLICE_FAST_ARC = 6,
};

// Most entries of one parameter kind a node holds.
inline constexpr int kMaxNodeParams = 10;

// Base of every node that can stand in the command list's queue; the queue links it.
class CListNode {
 public:
  CListNode() = default;
  virtual ~CListNode() = default;
  CListNode(const CListNode&) = delete;
  CListNode& operator=(const CListNode&) = delete;

  int32_t index = 0;  // 1-based position in the queue, set when appended
  CListNode* next = nullptr;
  CListNode* prev = nullptr;
};

// One command as built by an exported function, a host planner or the list-item executor.
// Parameter indexes are 1-based; an index outside 1..count reads as 0 and stores nothing.
class CCommandNode : public CListNode {
 public:
  CCommandNode() = default;
  ~CCommandNode() override;

  void SetCode(uint32_t code) { code_ = code; }
  uint32_t GetCode() const { return code_; }

  // Replace the array of that kind by n zeroed entries (0..10). More than 10 (or a negative n)
  // leaves the node as it was and records ERR_PARAM under ERRKEY_NODE_PARAMS. Result 1 when the
  // array is in place, 0 when refused or when memory ran out (the node then has no such array).
  int AllocPointers(int n);
  int AllocInts(int n);
  int AllocDoubles(int n);
  int AllocBytes(int n);

  int SetInt(int32_t value, int index);
  int SetDouble(double value, int index);
  int SetPointer(void* pointer, int index);

  int32_t GetInt(int index) const;
  double GetDouble(int index) const;
  void* GetPointer(int index) const;
  uint8_t GetByte(int index) const;

  int IntCount() const { return intCount_; }
  int DoubleCount() const { return doubleCount_; }
  int ByteCount() const { return byteCount_; }
  int PointerCount() const { return pointerCount_; }

  void SetListMarks(uint8_t marks) { flags_ = (flags_ & ~0xFFu) | marks; }
  uint8_t GetListMarks() const { return static_cast<uint8_t>(flags_ & 0xFFu); }
  // Setting the route byte also clears flag bytes 2 and 3.
  void SetRouteFlags(uint8_t route) { flags_ = (flags_ & 0xFFu) | (uint32_t{route} << 8); }
  uint8_t GetRouteFlags() const { return static_cast<uint8_t>((flags_ >> 8) & 0xFFu); }
  uint32_t GetFlags() const { return flags_; }

  void SetBuffered(bool on) { SetFlag(NODE_BUFFERED, on); }
  bool IsBuffered() const { return (flags_ & NODE_BUFFERED) != 0; }
  void SetLookahead(bool on) { SetFlag(NODE_LOOKAHEAD, on); }
  bool IsLookahead() const { return (flags_ & NODE_LOOKAHEAD) != 0; }
  bool IsTangent() const { return (flags_ & NODE_TANGENT) != 0; }

  void SetSliceKind(int32_t kind) { sliceKind_ = kind; }
  int32_t GetSliceKind() const { return sliceKind_; }

 private:
  void SetFlag(uint32_t bit, bool on) { flags_ = on ? (flags_ | bit) : (flags_ & ~bit); }

  uint32_t code_ = 0;
  void** pointerParams_ = nullptr;
  int32_t* intParams_ = nullptr;
  double* doubleParams_ = nullptr;
  uint8_t* byteParams_ = nullptr;
  uint8_t pointerCount_ = 0;
  uint8_t byteCount_ = 0;
  uint8_t intCount_ = 0;
  uint8_t doubleCount_ = 0;
  uint32_t flags_ = 0;
  int32_t sliceKind_ = SLICE_DIRECT;
};
