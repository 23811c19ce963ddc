// Device providers, device handles and the I/O control call routed to the opened device.
#include "platform/device_interface.h"

#include <algorithm>
#include <mutex>

namespace platform {

// Keeps one process-wide list of device providers and turns the paths they report into handles
// that carry I/O control calls. Opening a path asks the providers in turn and wraps the first
// device returned in a handle object; DeviceIoControl resolves the handle back to that object and
// forwards the call. The list holds bare pointers, so a provider must be unregistered before it is
// destroyed.
DeviceObject::~DeviceObject() = default;
DeviceProvider::~DeviceProvider() = default;

namespace {

struct Registry {
  std::mutex mutex;
  std::vector<DeviceProvider*> providers;
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // providers register from static constructors
  return *registry;
}

// What a device handle names.
class CDeviceHandle final : public HandleObject {
 public:
  explicit CDeviceHandle(std::unique_ptr<DeviceObject> device) : device_(std::move(device)) {}
  DeviceObject& Device() { return *device_; }

 private:
  std::unique_ptr<DeviceObject> device_;
};

// Returns a copy so that the mutex is free while providers run; otherwise a provider that
// registers or unregisters from Enumerate or Open would deadlock.
std::vector<DeviceProvider*> Providers() {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  return r.providers;
}

}  // namespace

void RegisterDeviceProvider(DeviceProvider* provider) {
  if (!provider) return;
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  // A second registration is dropped, since it would list the provider's paths twice and shift
  // later indexes.
  if (std::find(r.providers.begin(), r.providers.end(), provider) == r.providers.end())
    r.providers.push_back(provider);
}

void UnregisterDeviceProvider(DeviceProvider* provider) {
  Registry& r = TheRegistry();
  std::lock_guard lock(r.mutex);
  r.providers.erase(std::remove(r.providers.begin(), r.providers.end(), provider), r.providers.end());
}

std::vector<std::string> EnumeratePresentInterfaces(const Guid& interfaceClass) {
  std::vector<std::string> paths;
  for (DeviceProvider* p : Providers()) {
    auto more = p->Enumerate(interfaceClass);
    paths.insert(paths.end(), more.begin(), more.end());
  }
  return paths;
}

Handle OpenDevicePath(const std::string& path) {
  for (DeviceProvider* p : Providers()) {
    auto device = p->Open(path);
    if (device) return RegisterHandle(std::make_shared<CDeviceHandle>(std::move(device)));
  }
  return kInvalidHandle;
}

Handle FindDeviceInterface(const Guid& interfaceClass, uint32_t index) {
  const auto paths = EnumeratePresentInterfaces(interfaceClass);
  // Paths are enumerated afresh on each call, so an index may name another device once providers
  // change. With two paths, index 2 is refused.
  if (index >= paths.size()) return kInvalidHandle;
  return OpenDevicePath(paths[index]);
}

bool DeviceIoControl(Handle device, uint32_t code, const void* in, uint32_t inLen, void* out,
                     uint32_t outLen, uint32_t* returned) {
  // Cleared first, so a call refused for a bad handle still reports 0 bytes.
  if (returned) *returned = 0;
  auto h = ResolveHandleAs<CDeviceHandle>(device);
  if (!h) return false;
  return h->Device().Ioctl(code, in, inLen, out, outLen, returned);
}

}  // namespace platform
