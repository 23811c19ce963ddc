// Device-interface enumeration and device I/O control, routed to registered device providers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/handle_table.h"

namespace platform {

struct Guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
  bool operator==(const Guid&) const = default;
};

// One opened device; Ioctl may be called from several threads at once.
class PLATFORM_API DeviceObject {
 public:
  virtual ~DeviceObject();
  virtual bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
                     uint32_t* returned) = 0;
};

// A source of device interfaces (the simulated card is one).
class PLATFORM_API DeviceProvider {
 public:
  virtual ~DeviceProvider();
  // Paths of the present interfaces of the class, in enumeration order.
  virtual std::vector<std::string> Enumerate(const Guid& interfaceClass) = 0;
  // Opens a path this provider enumerated; null when it cannot.
  virtual std::unique_ptr<DeviceObject> Open(const std::string& path) = 0;
};

PLATFORM_API void RegisterDeviceProvider(DeviceProvider* provider);
PLATFORM_API void UnregisterDeviceProvider(DeviceProvider* provider);

// Present interfaces of the class across all providers, in registration order.
PLATFORM_API std::vector<std::string> EnumeratePresentInterfaces(const Guid& interfaceClass);
// Opens a path for reading and writing; 0 when no provider opens it.
PLATFORM_API Handle OpenDevicePath(const std::string& path);
// Enumerates and opens the interface at the index; 0 when there is none.
PLATFORM_API Handle FindDeviceInterface(const Guid& interfaceClass, uint32_t index);
// False for a handle that is not an open device, or when the device fails the call.
PLATFORM_API bool DeviceIoControl(Handle device, uint32_t code, const void* in, uint32_t inLen,
                                  void* out, uint32_t outLen, uint32_t* returned);

}  // namespace platform
