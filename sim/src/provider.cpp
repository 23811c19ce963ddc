// The simulated driver as a platform device provider: one interface for the card class.
#include <new>
#include <string>
#include <vector>

#include "platform/device_interface.h"
#include "simulator_core.h"
#include "platform/clock.h"

namespace kvtsim {

namespace {

constexpr platform::Guid kCardInterfaceClass{
    0x2F93BA4D, 0xD077, 0x4944, {0x81, 0xFD, 0xB2, 0x0C, 0x11, 0x59, 0x9E, 0x95}};
constexpr const char* kDriverPath = "sim:kvt6430/0";

class SimDeviceObject final : public platform::DeviceObject {
 public:
  explicit SimDeviceObject(SimulatorCore& core) : core_(core) {}
  bool Ioctl(uint32_t code, const void* in, uint32_t inLen, void* out, uint32_t outLen,
             uint32_t* returned) override {
    try {
      return core_.Request(code, in, inLen, out, outLen, returned);
    } catch (...) {  // nothing may escape into the caller's driver call
      if (returned) *returned = 0;
      return false;
    }
  }

 private:
  SimulatorCore& core_;
};

class SimDeviceProvider final : public platform::DeviceProvider {
 public:
  std::vector<std::string> Enumerate(const platform::Guid& interfaceClass) override {
    SimulatorCore& core = TheSimulatorCore();
    std::lock_guard lock(core.mutex);
    core.ResolveLocked();
    core.presenceFixed = true;
    if (!(interfaceClass == kCardInterfaceClass) || !core.PresentLocked()) return {};
    return {kDriverPath};
  }

  std::unique_ptr<platform::DeviceObject> Open(const std::string& path) override {
    SimulatorCore& core = TheSimulatorCore();
    std::lock_guard lock(core.mutex);
    core.ResolveLocked();
    if (path != kDriverPath || !core.PresentLocked()) return nullptr;
    return std::unique_ptr<platform::DeviceObject>(new (std::nothrow) SimDeviceObject(core));
  }
};

// In place before the library's own globals are built: the library links this one.
struct ProviderRegistration {
  ProviderRegistration() {
    static SimDeviceProvider* provider = new SimDeviceProvider;  // stays registered until exit
    platform::RegisterDeviceProvider(provider);
    // Tags the library's threads, and runs their waits in card time under the virtual clock.
    if (&platform::Clock() == &platform::RealClock()) platform::InstallClock(&TheSimClock());
  }
} theProviderRegistration;

}  // namespace

}  // namespace kvtsim
