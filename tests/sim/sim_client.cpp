// The test client: requests built field by field, and the card self-test.
#include "sim_client.h"

namespace simtest {

namespace {

// Value for the count word of a request. For kinds 6 and 7 it equals the argument words their
// builders fill: 2 (device, offset) and, through the default, 3 (device, offset, value).
uint32_t CountWordOf(uint32_t kind) {
  switch (kind) {
    case 0: return 4;
    case 1:
    case 3: return 0;
    case 4: return 1;
    case 5:
    case 6: return 2;
    default: return 3;
  }
}

}  // namespace

Buffer Request(uint32_t kind) {
  Buffer b{};
  b[0] = kind;
  b[kWordCount] = CountWordOf(kind);
  return b;
}

Buffer ReadRegisterRequest(uint32_t device, uint32_t offset) {
  Buffer b = Request(6);
  b[kWord1] = device;
  b[kWord2] = offset;
  return b;
}

Buffer WriteRegisterRequest(uint32_t device, uint32_t offset, uint32_t value) {
  Buffer b = Request(7);
  b[kWord1] = device;
  b[kWord2] = offset;
  b[kWord3] = value;
  return b;
}

// Index 0 asks for the first interface found; a handle of 0 means there is none, and the
// destructor then has nothing to close.
bool Client::Open() {
  handle_ = platform::FindDeviceInterface(kCardClass, 0);
  return handle_ != 0;
}

Client::~Client() {
  if (handle_) platform::CloseHandle(handle_);
}

// The reply overwrites the request in the caller's buffer, so build a new request for each send. A
// reply shorter than the full 232 bytes (58 words of 4) counts as a failure.
bool Client::Send(Buffer& buffer) {
  uint32_t returned = 0;
  return platform::DeviceIoControl(handle_, kControlCode, buffer.data(), kBytes, buffer.data(), kBytes, &returned) &&
         returned == kBytes;
}

// The value comes back in the word that carried the device number on the way out, so it means
// something only after Send succeeded.
std::optional<uint32_t> Client::ReadRegister(uint32_t device, uint32_t offset) {
  Buffer b = ReadRegisterRequest(device, offset);
  if (!Send(b)) return std::nullopt;
  return b[kWord1];
}

bool Client::WriteRegister(uint32_t device, uint32_t offset, uint32_t value) {
  Buffer b = WriteRegisterRequest(device, offset, value);
  return Send(b);
}

std::optional<std::array<uint32_t, 3>> Client::DriverVersion() {
  Buffer b = Request(0);
  if (!Send(b)) return std::nullopt;
  return std::array<uint32_t, 3>{b[kWord1], b[kWord2], b[kWord3]};
}

std::optional<uint32_t> Client::CardCount() {
  Buffer b = Request(1);
  if (!Send(b)) return std::nullopt;
  return b[kWord1];
}

// Tests register 0 of each channel's window, at offsets 0, 128, 256 and 384, and stops at the
// first channel that fails. The result is the number of channels passed before it: a failure on
// channel 3 returns 2.
int Client::SelfTest(uint32_t device) {
  for (int ch = 1; ch <= 4; ++ch) {
    const uint32_t offset = static_cast<uint32_t>(ch - 1) * 128;
    for (uint32_t pattern : {kPatternA, kPatternB}) {
      WriteRegister(device, offset, pattern);
      int mismatches = 0;
      // A failed read becomes 0, which equals neither pattern, so it counts as a mismatch.
      for (int i = 0; i < kSelfTestReads; ++i)
        if (ReadRegister(device, offset).value_or(0) != pattern) ++mismatches;
      // More than five wrong reads of ten fail the channel. Returning here skips the write of 0
      // below, so the failing channel keeps the pattern.
      if (mismatches > kSelfTestTolerance) return ch - 1;
    }
    WriteRegister(device, offset, 0);
  }
  return 4;
}

// Channels count from 1: channel 3 with window offset 56 is device offset 2 * 128 + 56 = 312.
bool Client::WriteAxis(uint32_t device, int channel, uint32_t windowOffset, uint32_t value) {
  return WriteRegister(device, static_cast<uint32_t>(channel - 1) * kWindow + windowOffset, value);
}

std::optional<uint32_t> Client::ReadAxis(uint32_t device, int channel, uint32_t windowOffset) {
  return ReadRegister(device, static_cast<uint32_t>(channel - 1) * kWindow + windowOffset);
}

// A zero drive or accel leaves the register at its earlier value, so a move can inherit these from
// the one before. One accel value serves both ramps.
void Client::PrepareMove(uint32_t device, int channel, const MoveRegisters& m) {
  WriteAxis(device, channel, kPulses, m.pulses);
  WriteAxis(device, channel, kStartSpeed, m.start);
  if (m.drive) WriteAxis(device, channel, kDriveSpeed, m.drive);
  if (m.accel) {
    WriteAxis(device, channel, kAccel, m.accel);
    WriteAxis(device, channel, kDecel, m.accel);
  }
  WriteAxis(device, channel, kRange, m.range);
  WriteAxis(device, channel, kDoneSource, 0);
}

// The first write makes the run bit go from 0 to 1 even if mode already holds it; bit 3 is masked
// out of both. For 0x79109 the writes are 0x79100, then 0x79101.
void Client::StartMove(uint32_t device, int channel, uint32_t mode) {
  WriteAxis(device, channel, kMode, mode & ~(kModeRun | kModeDecelStop));
  WriteAxis(device, channel, kMode, (mode & ~kModeDecelStop) | kModeRun);
}

void Client::Move(uint32_t device, int channel, const MoveRegisters& m) {
  PrepareMove(device, channel, m);
  StartMove(device, channel, m.mode);
}

// The same word as StartMove's first write; the other mode bits stay as the move had them.
void Client::SuddenStop(uint32_t device, int channel, uint32_t mode) {
  WriteAxis(device, channel, kMode, mode & ~(kModeRun | kModeDecelStop));
}

// The run bit stays set beside the stop bit: 0x79702 becomes 0x7970B.
void Client::DecelStop(uint32_t device, int channel, uint32_t mode) {
  WriteAxis(device, channel, kMode, mode | kModeRun | kModeDecelStop);
}

// Rewrites the mode register alone, so pulses, speeds and range stay as PrepareMove left them.
void Client::Resume(uint32_t device, int channel, uint32_t mode) { StartMove(device, channel, mode); }

}  // namespace simtest
