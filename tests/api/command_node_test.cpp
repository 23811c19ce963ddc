// Command node accessors and bounds, flag bytes, and the list record built from a node.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "api/command_node.h"
#include "api/list_record.h"
#include "kvt_codes.h"
#include "card/command_names.h"
#include "recorded_errors.h"

namespace {

// The recorded errors are shared by the whole test process, so they are cleared before each test.
// The tests that expect a count of 0 at their end would otherwise fail on a record left by an
// earlier one.
class CommandNodeTest : public ::testing::Test {
 protected:
  void SetUp() override { kvttest::Errors().Clear(); }
};

// A node that has had no Alloc call has no arrays at all. Setters then answer 0 and getters give
// zero or null, even for index 1, so a caller can read a parameter that was not supplied without
// checking the count first.
TEST_F(CommandNodeTest, NewNodeIsEmpty) {
  CCommandNode node;
  EXPECT_EQ(node.GetCode(), 0u);
  EXPECT_EQ(node.IntCount(), 0);
  EXPECT_EQ(node.DoubleCount(), 0);
  EXPECT_EQ(node.ByteCount(), 0);
  EXPECT_EQ(node.PointerCount(), 0);
  EXPECT_EQ(node.GetFlags(), 0u);
  EXPECT_EQ(node.GetSliceKind(), SLICE_DIRECT);
  EXPECT_EQ(node.index, 0);
  EXPECT_EQ(node.next, nullptr);
  EXPECT_EQ(node.prev, nullptr);
  EXPECT_EQ(node.SetInt(5, 1), 0);
  EXPECT_EQ(node.SetDouble(5.0, 1), 0);
  EXPECT_EQ(node.SetPointer(&node, 1), 0);
  EXPECT_EQ(node.GetInt(1), 0);
  EXPECT_EQ(node.GetDouble(1), 0.0);
  EXPECT_EQ(node.GetPointer(1), nullptr);
  EXPECT_EQ(node.GetByte(1), 0);
}

// Every accessor of every kind against indexes around the array's bounds.
TEST_F(CommandNodeTest, AccessorsStayInsideOneToCount) {
  constexpr int kCount = 3;
  // Node indexes start at 1, so 0 and kCount + 1 are the nearest values outside. kMaxNodeParams
  // lies within the largest allowed size but beyond this node's three entries, which shows that
  // the bound is the node's own count. INT_MIN would overflow if the accessor subtracted 1 before
  // checking.
  const int indexes[] = {INT_MIN, -1, 0, 1, 2, kCount, kCount + 1, kMaxNodeParams, kMaxNodeParams + 1, INT_MAX};
  CCommandNode node;
  ASSERT_EQ(node.AllocInts(kCount), 1);
  ASSERT_EQ(node.AllocDoubles(kCount), 1);
  ASSERT_EQ(node.AllocPointers(kCount), 1);
  ASSERT_EQ(node.AllocBytes(kCount), 1);
  int marker = 0;
  // All writes come before the first read. A refused write that still landed in entries 1 to 3
  // would therefore show up as a wrong value in the second loop.
  for (int index : indexes) {
    const bool inside = index >= 1 && index <= kCount;
    // The remainder keeps the sum inside int: INT_MAX gives 100 + 647 = 747, where 100 + INT_MAX
    // would overflow. For index 2 the stored value is 102.
    EXPECT_EQ(node.SetInt(100 + index % 1000, index), inside ? 1 : 0) << "index " << index;
    EXPECT_EQ(node.SetDouble(0.5 + index, index), inside ? 1 : 0) << "index " << index;
    EXPECT_EQ(node.SetPointer(&marker, index), inside ? 1 : 0) << "index " << index;
  }
  for (int index : indexes) {
    const bool inside = index >= 1 && index <= kCount;
    EXPECT_EQ(node.GetInt(index), inside ? 100 + index % 1000 : 0) << "index " << index;
    EXPECT_EQ(node.GetDouble(index), inside ? 0.5 + index : 0.0) << "index " << index;
    EXPECT_EQ(node.GetPointer(index), inside ? &marker : nullptr) << "index " << index;
    // No byte is written in this test, so a valid index also reads 0, from the zeroed array.
    EXPECT_EQ(node.GetByte(index), 0) << "index " << index;
  }
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

// Alloc of each kind with n outside 0..10: refused, node unchanged, ERR_PARAM under the node key
// with the template's parameters untouched.
TEST_F(CommandNodeTest, AllocBeyondTenIsRefusedAndRecorded) {
  using Alloc = int (CCommandNode::*)(int);
  // Pairs each Alloc method with the count method of the same kind, so that one loop body can
  // check all four through member pointers.
  const struct {
    const char* name;
    Alloc alloc;
    int (CCommandNode::*count)() const;
  } kinds[] = {
      {"ints", &CCommandNode::AllocInts, &CCommandNode::IntCount},
      {"doubles", &CCommandNode::AllocDoubles, &CCommandNode::DoubleCount},
      {"pointers", &CCommandNode::AllocPointers, &CCommandNode::PointerCount},
      {"bytes", &CCommandNode::AllocBytes, &CCommandNode::ByteCount},
  };
  for (const auto& kind : kinds) {
    // 11 is the first size above the limit. 256 would become 0 if it were cut to one byte before
    // the check, and the negative sizes would pass a check of the upper limit alone.
    for (int n : {11, 255, 256, INT_MAX, -1, INT_MIN}) {
      kvttest::Errors().Clear();
      // Marker values go into the template before the refused call. Finding 7 and -9 in the record
      // shows that the refusal set the code without overwriting the parameters.
      ErrorTemplate().params[0] = 7;
      ErrorTemplate().params[3] = -9;
      CCommandNode node;
      // A valid array of 2 comes first, so the count of 2 after the refusal proves that the old
      // array was kept and not emptied or resized.
      ASSERT_EQ((node.*kind.alloc)(2), 1);
      EXPECT_EQ((node.*kind.alloc)(n), 0) << kind.name << " n " << n;
      EXPECT_EQ((node.*kind.count)(), 2) << kind.name << " n " << n;
      ASSERT_EQ(kvttest::Errors().Count(), 1) << kind.name << " n " << n;
      const ErrorRecord e = kvttest::Errors().Latest();
      EXPECT_EQ(kvttest::Errors().LatestCommand(), CommandName(ERRKEY_NODE_PARAMS)) << kind.name << " n " << n;
      EXPECT_EQ(e.code, ERR_PARAM) << kind.name << " n " << n;
      EXPECT_EQ(e.params[0], 7) << kind.name << " n " << n;
      EXPECT_EQ(e.params[3], -9) << kind.name << " n " << n;
    }
  }
}

TEST_F(CommandNodeTest, RefusedAllocOnNodeWithoutArrayLeavesNoArray) {
  CCommandNode node;
  EXPECT_EQ(node.AllocInts(11), 0);
  EXPECT_EQ(node.SetInt(42, 1), 0);
  EXPECT_EQ(node.GetInt(1), 0);
  EXPECT_EQ(node.IntCount(), 0);
}

TEST_F(CommandNodeTest, ReallocReplacesEntriesWithZeros) {
  CCommandNode node;
  ASSERT_EQ(node.AllocInts(3), 1);
  ASSERT_EQ(node.AllocDoubles(3), 1);
  // Nonzero values fill the arrays, so any entry carried over by the next Alloc would be visible.
  // The ints then shrink from 3 to 2 and the doubles grow from 3 to 10.
  for (int i = 1; i <= 3; ++i) {
    node.SetInt(-1, i);
    node.SetDouble(-1.0, i);
  }
  ASSERT_EQ(node.AllocInts(2), 1);
  ASSERT_EQ(node.AllocDoubles(10), 1);
  EXPECT_EQ(node.IntCount(), 2);
  EXPECT_EQ(node.DoubleCount(), 10);
  for (int i = 1; i <= 2; ++i) EXPECT_EQ(node.GetInt(i), 0) << "int " << i;
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(node.GetDouble(i), 0.0) << "double " << i;
  // Index 3 was valid before the shrink; the bound has to follow the new count of 2.
  EXPECT_EQ(node.GetInt(3), 0);
  EXPECT_EQ(node.SetInt(1, 3), 0);

  // A size of 0 is accepted and leaves the kind empty, unlike 11 or -1, and it records no error.
  ASSERT_EQ(node.AllocInts(0), 1);
  EXPECT_EQ(node.IntCount(), 0);
  EXPECT_EQ(node.SetInt(1, 1), 0);
  EXPECT_EQ(kvttest::Errors().Count(), 0);
}

TEST_F(CommandNodeTest, ListMarksAndRouteFlagsAreSeparateBytes) {
  CCommandNode node;
  node.SetListMarks(NODE_LISTABLE);
  node.SetRouteFlags(ROUTE_BUFFERED | ROUTE_LOOKAHEAD);
  // List marks fill the low byte and route flags the byte above it. Buffered and lookahead
  // together are 3, so the word is 0x300 + 0x01 = 0x301.
  EXPECT_EQ(node.GetFlags(), 0x301u);
  EXPECT_TRUE(node.IsBuffered());
  EXPECT_TRUE(node.IsLookahead());
  EXPECT_FALSE(node.IsTangent());

  node.SetListMarks(NODE_LISTABLE | NODE_LOOKAHEAD_ITEM);
  EXPECT_EQ(node.GetFlags(), 0x303u);
  // Clearing one route bit takes 0x303 to 0x203: the lookahead bit and both list marks must
  // survive.
  node.SetBuffered(false);
  EXPECT_EQ(node.GetFlags(), 0x203u);
  EXPECT_TRUE(node.IsLookahead());
  node.SetLookahead(false);
  node.SetBuffered(true);
  EXPECT_EQ(node.GetFlags(), 0x103u);
  EXPECT_EQ(node.GetRouteFlags(), ROUTE_BUFFERED);

  node.SetRouteFlags(ROUTE_BUFFERED | ROUTE_LOOKAHEAD | ROUTE_TANGENT);
  EXPECT_TRUE(node.IsTangent());
  EXPECT_EQ(node.GetFlags(), 0x703u);
  // Each setter replaces its whole byte and leaves the other one alone, so 0x703 becomes 0x700
  // here and 0 after the route flags are cleared too.
  node.SetListMarks(0);
  EXPECT_EQ(node.GetFlags(), 0x700u);
  node.SetRouteFlags(0);
  EXPECT_EQ(node.GetFlags(), 0u);
}

TEST_F(CommandNodeTest, ListRecordCarriesOnlyWhatTheNodeHolds) {
  // A record that filled every entry, then a smaller node: nothing of the first survives.
  CCommandNode big;
  big.SetCode(CON_PMOVE4);
  big.AllocInts(10);
  big.AllocDoubles(10);
  big.AllocPointers(10);
  for (int i = 1; i <= 10; ++i) {
    big.SetInt(1000 + i, i);
    big.SetDouble(1000.5 + i, i);
    big.SetPointer(&big, i);
  }
  big.SetListMarks(NODE_LISTABLE | NODE_LOOKAHEAD_ITEM);
  big.SetRouteFlags(ROUTE_BUFFERED | ROUTE_LOOKAHEAD | ROUTE_TANGENT);
  ListRecord record = MakeListRecord(big);
  // The record counts from 0 and the node from 1, so node entry 10 appears at position 9 with the
  // value 1000 + 10.
  EXPECT_EQ(record.ints[9], 1010);
  EXPECT_EQ(record.doubles[9], 1010.5);
  EXPECT_EQ(record.pointers[9], &big);
  EXPECT_EQ(record.routeFlags, 7);

  CCommandNode small;
  small.SetCode(CON_PMOVE2);
  small.AllocInts(2);
  small.AllocDoubles(1);
  small.SetInt(3, 1);
  small.SetInt(4, 2);
  small.SetDouble(-2.5, 1);
  small.SetListMarks(NODE_LISTABLE);
  small.SetRouteFlags(ROUTE_BUFFERED);
  record = MakeListRecord(small);
  EXPECT_EQ(record.code, CON_PMOVE2);
  EXPECT_EQ(record.listMarks, NODE_LISTABLE);
  EXPECT_EQ(record.routeFlags, ROUTE_BUFFERED);
  EXPECT_EQ(record.ints[0], 3);
  EXPECT_EQ(record.ints[1], 4);
  EXPECT_EQ(record.doubles[0], -2.5);
  // The loops start behind what the small node holds: two ints, one double, and no pointers or
  // bytes. Entries beyond those counts must be zero or null.
  for (int i = 2; i < kMaxNodeParams; ++i) EXPECT_EQ(record.ints[i], 0) << "int entry " << i + 1;
  for (int i = 1; i < kMaxNodeParams; ++i) EXPECT_EQ(record.doubles[i], 0.0) << "double entry " << i + 1;
  for (int i = 0; i < kMaxNodeParams; ++i) {
    EXPECT_EQ(record.pointers[i], nullptr) << "pointer entry " << i + 1;
    EXPECT_EQ(record.bytes[i], 0) << "byte entry " << i + 1;
  }
  for (uint8_t b : record.reserved) EXPECT_EQ(b, 0);
}

// Pointers keep all 64 bits in the record (a 4-byte slot would cut these).
TEST_F(CommandNodeTest, ListRecordKeepsWholePointers) {
  CCommandNode node;
  node.SetCode(SET_RAMP);
  node.AllocPointers(2);
  // Both values have bits set above the low 32, so a shortened copy would differ: the second would
  // come back as 0x10. They are compared as addresses and are not dereferenced.
  void* high = reinterpret_cast<void*>(uintptr_t{0x7FFF12345678ABC0});
  void* other = reinterpret_cast<void*>(uintptr_t{0x0000123400000010});
  node.SetPointer(high, 1);
  node.SetPointer(other, 2);
  const ListRecord record = MakeListRecord(node);
  EXPECT_EQ(record.pointers[0], high);
  EXPECT_EQ(record.pointers[1], other);
}

// The queue deletes nodes through the base: the node's arrays must go with it (ASan checks leaks).
TEST_F(CommandNodeTest, DeletingThroughTheBaseFreesTheArrays) {
  // The delete goes through a CListNode pointer, which needs a virtual destructor in the base to
  // reach the CCommandNode part. There is nothing to assert afterwards.
  CListNode* base = nullptr;
  {
    auto* node = new CCommandNode;
    node->AllocInts(10);
    node->AllocDoubles(10);
    node->AllocPointers(10);
    node->AllocBytes(10);
    base = node;
  }
  delete base;
}

}  // namespace
