// Handle table: a map from never-reused 32-bit values to shared objects.
#include "platform/handle_table.h"

#include <mutex>
#include <shared_mutex>
#include <unordered_map>

namespace platform {

HandleObject::~HandleObject() = default;

namespace {

struct Table {
  std::shared_mutex mutex;
  std::unordered_map<Handle, std::shared_ptr<HandleObject>> objects;
  uint32_t next = 1;  // 0 is never a handle; values are never handed out twice
};

Table& TheTable() {
  static Table* table = new Table;  // outlives every static destructor that may close handles
  return *table;
}

}  // namespace

Handle RegisterHandle(std::shared_ptr<HandleObject> object) {
  if (!object) return kInvalidHandle;
  Table& t = TheTable();
  std::unique_lock lock(t.mutex);
  if (t.next == 0) return kInvalidHandle;  // the 32-bit space is used up
  const Handle h = t.next;
  t.next = (t.next == UINT32_MAX) ? 0 : t.next + 1;
  t.objects.emplace(h, std::move(object));
  return h;
}

std::shared_ptr<HandleObject> ResolveHandle(Handle handle) {
  if (handle == kInvalidHandle) return nullptr;
  Table& t = TheTable();
  std::shared_lock lock(t.mutex);
  auto it = t.objects.find(handle);
  return it == t.objects.end() ? nullptr : it->second;
}

bool CloseHandle(Handle handle) {
  std::shared_ptr<HandleObject> dropped;  // destroyed outside the lock
  Table& t = TheTable();
  {
    std::unique_lock lock(t.mutex);
    auto it = t.objects.find(handle);
    if (it == t.objects.end()) return false;
    dropped = std::move(it->second);
    t.objects.erase(it);
  }
  return true;
}

size_t LiveHandleCount() {
  Table& t = TheTable();
  std::shared_lock lock(t.mutex);
  return t.objects.size();
}

}  // namespace platform
