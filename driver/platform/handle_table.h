// Process-wide table of 32-bit handles: non-zero, never reused, stale ones resolve to nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/platform_api.h"

namespace platform {

using Handle = uint32_t;
constexpr Handle kInvalidHandle = 0;

// Base of every object a handle can name (devices, events).
class PLATFORM_API HandleObject {
 public:
  virtual ~HandleObject();
};

// Gives the object a fresh handle; 0 when the 32-bit space is used up.
PLATFORM_API Handle RegisterHandle(std::shared_ptr<HandleObject> object);
// The object behind the handle, or null for 0, an unknown or a closed handle.
PLATFORM_API std::shared_ptr<HandleObject> ResolveHandle(Handle handle);
// Drops the table's reference; false when the handle names nothing.
PLATFORM_API bool CloseHandle(Handle handle);
// Number of live handles (tests check that nothing dangles).
PLATFORM_API size_t LiveHandleCount();

template <class T>
std::shared_ptr<T> ResolveHandleAs(Handle handle) {
  return std::dynamic_pointer_cast<T>(ResolveHandle(handle));
}

}  // namespace platform
