// Handle table: values are never reused and stale handles resolve to nothing.
#include "platform/handle_table.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Dummy : platform::HandleObject {};

TEST(HandleTable, ValuesAreNonZeroAndNeverReused) {
  std::set<platform::Handle> seen;
  for (int i = 0; i < 1000; ++i) {
    const platform::Handle h = platform::RegisterHandle(std::make_shared<Dummy>());
    ASSERT_NE(h, platform::kInvalidHandle);
    // insert reports false in second when the value was already in the set, which is how a reused
    // handle is caught.
    ASSERT_TRUE(seen.insert(h).second) << "handle " << h << " handed out twice";
    // Closing every other handle leaves both live and freed values behind, so reuse of a freed one
    // would be noticed too.
    if (i % 2 == 0) {
      ASSERT_TRUE(platform::CloseHandle(h));
    }
  }
}

TEST(HandleTable, ClosedAndUnknownHandlesResolveToNothing) {
  const platform::Handle h = platform::RegisterHandle(std::make_shared<Dummy>());
  EXPECT_NE(platform::ResolveHandle(h), nullptr);
  EXPECT_TRUE(platform::CloseHandle(h));
  EXPECT_EQ(platform::ResolveHandle(h), nullptr);
  // Only the first close of a handle succeeds; repeating it reports false.
  EXPECT_FALSE(platform::CloseHandle(h));
  EXPECT_EQ(platform::ResolveHandle(platform::kInvalidHandle), nullptr);
  EXPECT_EQ(platform::ResolveHandle(0xFFFFFFF0u), nullptr);
  EXPECT_EQ(platform::RegisterHandle(nullptr), platform::kInvalidHandle);
}

TEST(HandleTable, AnObjectOutlivesItsHandleWhileInUse) {
  auto obj = std::make_shared<Dummy>();
  std::weak_ptr<Dummy> weak = obj;
  // Moving obj in leaves the test without a strong reference of its own; from here only the table
  // and held can keep the object alive.
  const platform::Handle h = platform::RegisterHandle(std::move(obj));
  auto held = platform::ResolveHandle(h);
  platform::CloseHandle(h);
  EXPECT_FALSE(weak.expired());
  // With the handle closed, held is the last owner, so releasing it destroys the object.
  held.reset();
  EXPECT_TRUE(weak.expired());
}

TEST(HandleTable, ResolveAsChecksTheKind) {
  // Shares the base class with Dummy but is unrelated to it, so a check of the object's real type
  // must reject it.
  struct Other : platform::HandleObject {};
  const platform::Handle h = platform::RegisterHandle(std::make_shared<Dummy>());
  EXPECT_NE(platform::ResolveHandleAs<Dummy>(h), nullptr);
  EXPECT_EQ(platform::ResolveHandleAs<Other>(h), nullptr);
  platform::CloseHandle(h);
}

}  // namespace
