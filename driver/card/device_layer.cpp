// The device layer: requests to the card's kernel driver and the card-level wrappers.
#include "card/device_layer.h"

#include <atomic>

#include "card/card_pass_view.h"
#include "card/card_system.h"
#include "card/error_record.h"
#include "kvt_codes.h"

namespace {

// Shared by every thread; set at load, cleared at unload.
std::atomic<platform::Handle> theDeviceHandle{platform::kInvalidHandle};

// Written by requests on any thread and by the list step; read by the debug exports.
std::atomic<int32_t> theDebugVars[kDebugVarCount];
// Written by DrvGetBufferStatus after a successful request, so a failed one leaves the previous
// word. OpenDevice resets the debug variables but not this.
std::atomic<int32_t> theDriverBufferStatus{0};

// Debug variable the buffer-status request stores its driver debug word in.
constexpr int kBufferStatusDebugVar = 9;

// Self-test: the two patterns, the reads of each, and the mismatches a channel may have.
constexpr uint32_t kTestPatternA = 0xAAAAAAAAu;
// The bitwise complement of pattern A: between them the two patterns ask every one of the 32 bits
// to hold both a 0 and a 1.
constexpr uint32_t kTestPatternB = 0x55555555u;
constexpr int kTestReads = 10;
// Applied to each pattern separately: 5 wrong reads out of 10 still pass, 6 fail the channel.
constexpr int kTestMaxMismatches = 5;
// The self-test's pattern register (AXIS_REG_PULSES) lies at the start of the window.
constexpr int kTestRegisterOffset = 0;

// The count word each kind carries.
constexpr uint32_t CountWordOf(RequestKind kind) {
  // The default covers every kind from REQ_WRITE_REGISTER upwards, including those whose builder
  // sets fewer than three words, such as DrvClearFifo. A new kind gets 3 unless it is given a case
  // here.
  switch (kind) {
    case REQ_GET_DRIVER_VERSION: return 4;
    case REQ_GET_CARD_COUNT:
    case REQ_GET_BUFFER_STATUS: return 0;
    case REQ_READ_PORT: return 1;
    case REQ_WRITE_PORT:
    case REQ_READ_REGISTER: return 2;
    default: return 3;
  }
}

// The member initialisers of DeviceRequest zero everything else, so a builder sets just the words
// its kind uses and the rest go out as 0.
DeviceRequest MakeRequest(RequestKind kind) {
  DeviceRequest request;
  request.kind = kind;
  request.count = CountWordOf(kind);
  return request;
}

// Sends the request; -1 unless the driver answered.
int Send(DeviceRequest& request) { return SendDeviceRequest(&request) == 1 ? 0 : -1; }

// Sends the request and answers its first word, or -1.
int SendForAnswer(DeviceRequest& request) { return Send(request) == 0 ? request.Word(1) : -1; }

bool ValidOffset(int offset) { return offset >= 0 && offset <= kMaxRegisterOffset; }

// Lets a caller pass null for a result it does not need.
void Store(int* out, int value) {
  if (out) *out = value;
}

// The device index of a card number, or -1 when the card checks fail.
int DeviceOfCard(int card) {
  // The card number is checked against the count before CardEntry is asked, and the count itself
  // must lie in 1..kMaxCards.
  const int cards = theCardSystem.GetCardCount();
  if (cards < 1 || cards > kMaxCards || card < 1 || card > cards) return -1;
  const int device = theCardSystem.CardEntry(card)->GetDeviceIndex();
  // The entry's own device index is checked as well; one outside 1..cards is treated like a bad
  // card number, so callers test for a result below 1.
  return device >= 1 && device <= cards ? device : -1;
}

// Device and byte offset of an axis register, or false when the axis checks fail.
bool LocateAxisRegister(int axis, int offset, int* device, int* deviceOffset) {
  // The range checks come first because AxisEntry is called with the axis number right after them.
  const int axes = theCardSystem.GetAxisCount();
  if (axes < 1 || axis < 1 || axis > axes || !ValidOffset(offset)) return false;
  const AxisMapEntry* entry = theCardSystem.AxisEntry(axis);
  const int physical = entry->GetPhysicalAxis();
  const int channel = entry->GetChannel();
  // An entry without a physical axis or channel is refused; channel 0 would otherwise give an
  // offset 128 bytes before the window of channel 1.
  if (physical < 1 || channel < 1) return false;
  // The physical axis selects the device, while the channel selects the window inside it: channel
  // 3 with offset 16 becomes 2 * 128 + 16 = 272.
  const int d = theCardSystem.DeviceIndexOf(physical);
  if (d < 1) return false;
  *device = d;
  *deviceOffset = (channel - 1) * kChannelWindowBytes + offset;
  return true;
}

// Device and byte offset of raw channel n counted four per device in driver order.
bool LocateChannelRegister(int n, int offset, int* device, int* deviceOffset) {
  // Works from the constants alone, without the card and axis tables of theCardSystem. Channel 6
  // gives device (6 + 3) / 4 = 2 and window 5 % 4 = 1, so offset 0 becomes byte 128 of device 2.
  if (n < 1 || n > kMaxAxes || !ValidOffset(offset)) return false;
  *device = (n + kChannelsPerCard - 1) / kChannelsPerCard;
  *deviceOffset = ((n - 1) % kChannelsPerCard) * kChannelWindowBytes + offset;
  return true;
}

// Reads a register the wrapper has located; every failure stores 0, so a caller never sees a
// stale or uninitialised value.
int ReadLocated(bool located, int device, int offset, int* value) {
  // DrvReadRegister writes nothing when it fails, so the value goes through a local and the
  // caller's variable is set in one place for both outcomes.
  int v = 0;
  const int result = located ? DrvReadRegister(device, offset, &v) : -1;
  Store(value, result == 0 ? v : 0);
  return result;
}

// When the location failed, device and offset hold no usable values; nothing is sent and the
// result is -1.
int WriteLocated(bool located, int device, int offset, int value) {
  return located ? DrvWriteRegister(device, offset, value) : -1;
}

// Mismatches of kTestReads read-backs of the pattern.
int CountMismatches(int n, uint32_t pattern) {
  // The result of each read is not looked at: a failed read stores 0, which differs from both
  // patterns and so counts as a mismatch.
  int mismatches = 0;
  for (int i = 0; i < kTestReads; ++i) {
    int value = 0;
    ReadChannelRegister(n, kTestRegisterOffset, &value);
    if (static_cast<uint32_t>(value) != pattern) ++mismatches;
  }
  return mismatches;
}

}  // namespace

// --- The device ---------------------------------------------------------------------------

int OpenDevice() {
  const platform::Handle handle = platform::FindDeviceInterface(kCardInterfaceClass, 0);
  // The new handle is published before the old one is closed, so a DeviceHandle call made after
  // the close does not return the closed handle. Calling OpenDevice again therefore replaces the
  // device without leaking the earlier handle.
  const platform::Handle previous = theDeviceHandle.exchange(handle, std::memory_order_acq_rel);
  if (previous != platform::kInvalidHandle) platform::CloseHandle(previous);
  for (auto& v : theDebugVars) v.store(0, std::memory_order_relaxed);
  return 0;
}

int CloseDevice() {
  // The exchange hands the handle to exactly one caller, so a repeated or concurrent call finds
  // kInvalidHandle and does not close it twice.
  const platform::Handle handle =
      theDeviceHandle.exchange(platform::kInvalidHandle, std::memory_order_acq_rel);
  if (handle != platform::kInvalidHandle) platform::CloseHandle(handle);
  return 0;
}

platform::Handle DeviceHandle() { return theDeviceHandle.load(std::memory_order_acquire); }

int SendDeviceRequest(DeviceRequest* request) {
  const platform::Handle handle = DeviceHandle();
  if (handle == platform::kInvalidHandle) {
    RaiseError(ERRKEY_DEVICE_REQUEST, ERR_NO_DEVICE);
    return -1;
  }
  uint32_t returned = 0;
  // Copied before the call because the driver answers into the same buffer, and NoteCardRequest
  // needs the kind that was sent.
  const uint32_t kind = request->kind;
  // One buffer serves as input and output, so after the call the words hold results and no longer
  // the parameters the builder put there.
  const bool answered = platform::DeviceIoControl(handle, kCardIoControlCode, request, sizeof *request, request,
                                                  sizeof *request, &returned);
  // Counted once it is made: a pass's answer asked before then is stale from now on.
  NoteCardRequest(kind);
  // The request has been noted at this point even if it failed, so a shared answer is made stale
  // by failed calls too.
  if (!answered) {
    RaiseError(ERRKEY_DEVICE_REQUEST, ERR_DEVICE);
    return -2;
  }
  return 1;
}

// --- Builders -----------------------------------------------------------------------------

int DrvGetVersion(int* major, int* minor, int* build) {
  DeviceRequest request = MakeRequest(REQ_GET_DRIVER_VERSION);
  if (Send(request) != 0) return -1;
  Store(major, request.Word(1));
  Store(minor, request.Word(2));
  Store(build, request.Word(3));
  return 0;
}

int DrvGetCardCount() {
  DeviceRequest request = MakeRequest(REQ_GET_CARD_COUNT);
  // The answer word is passed on unchecked; DetectCardCount reduces it to a usable count.
  return SendForAnswer(request);
}

int DrvGetBufferStatus() {
  DeviceRequest request = MakeRequest(REQ_GET_BUFFER_STATUS);
  if (Send(request) != 0) return -1;
  // Both words are taken only after success, so a failed request keeps the earlier status and
  // debug variable.
  theDriverBufferStatus.store(request.Word(10), std::memory_order_relaxed);
  WriteDebugVar(kBufferStatusDebugVar, request.Word(9));
  return 0;
}

int DrvReadPort(int port) {
  DeviceRequest request = MakeRequest(REQ_READ_PORT);
  request.Word(1) = port;
  return SendForAnswer(request);
}

int DrvWritePort(int port, int value) {
  DeviceRequest request = MakeRequest(REQ_WRITE_PORT);
  request.Word(1) = port;
  // Only the low byte is sent: 0x1FF goes out as 0xFF.
  request.Word(2) = value & 0xFF;
  return Send(request);
}

int DrvReadRegister(int device, int offset, int* value) {
  DeviceRequest request = MakeRequest(REQ_READ_REGISTER);
  request.Word(1) = device;
  request.Word(2) = offset;
  if (Send(request) != 0) return -1;
  // Word 1 carried the device index on the way in and holds the register value now, which is why
  // it may be read only after a successful Send.
  Store(value, request.Word(1));
  return 0;
}

int DrvWriteRegister(int device, int offset, int value) {
  DeviceRequest request = MakeRequest(REQ_WRITE_REGISTER);
  request.Word(1) = device;
  request.Word(2) = offset;
  request.Word(3) = value;
  return Send(request);
}

int DrvSetInterruptEvent(platform::Handle event) {
  DeviceRequest request = MakeRequest(REQ_SET_INTERRUPT_EVENT);
  // The event travels in its own field behind the ten words, not in a parameter word.
  request.eventHandle = event;
  return Send(request);
}

int DrvReadInterruptStatus(int device, int* status) {
  DeviceRequest request = MakeRequest(REQ_READ_INTERRUPT_STATUS);
  request.Word(1) = device;
  if (Send(request) != 0) return -1;
  Store(status, request.Word(1));
  return 0;
}

int DrvWriteInterruptStatus(int device, int status) {
  DeviceRequest request = MakeRequest(REQ_WRITE_INTERRUPT_STATUS);
  request.Word(1) = device;
  request.Word(2) = status;
  return Send(request);
}

int DrvSetTimerPeriod(int device, int period) {
  DeviceRequest request = MakeRequest(REQ_SET_TIMER_PERIOD);
  request.Word(1) = device;
  request.Word(2) = period;
  return Send(request);
}

int DrvSendFifoPacket(int device, const uint32_t* packet) {
  DeviceRequest request = MakeRequest(REQ_SEND_FIFO_PACKET);
  request.Word(1) = device;
  // A packet must supply all kFifoPacketWords words, as that many are copied whatever it contains.
  // A null pointer sends a packet of zeros.
  if (packet)
    for (size_t i = 0; i < kFifoPacketWords; ++i) request.packet[i] = packet[i];
  return SendForAnswer(request);
}

int DrvGetFifoState() {
  DeviceRequest request = MakeRequest(REQ_GET_FIFO_STATE);
  return SendForAnswer(request);
}

int DrvGetPending() {
  DeviceRequest request = MakeRequest(REQ_GET_PENDING);
  return SendForAnswer(request);
}

int DrvClearFifo() {
  DeviceRequest request = MakeRequest(REQ_CLEAR_FIFO);
  return Send(request);
}

int DrvListControl(int command) {
  DeviceRequest request = MakeRequest(REQ_LIST_CONTROL);
  request.Word(1) = command;
  // Returns the driver's answer rather than 0 for success, so callers compare with
  // kListControlDone.
  return SendForAnswer(request);
}

int DrvSetParameter(int index, int value) {
  DeviceRequest request = MakeRequest(REQ_SET_PARAMETER);
  request.Word(1) = index;
  request.Word(2) = value;
  return SendForAnswer(request);
}

// --- Card-level wrappers ------------------------------------------------------------------

int CardReadAxisRegister(int axis, int offset, int* value) {
  // Initialised because both are passed on to ReadLocated even when LocateAxisRegister failed and
  // left them unset.
  int device = 0, deviceOffset = 0;
  const bool located = LocateAxisRegister(axis, offset, &device, &deviceOffset);
  return ReadLocated(located, device, deviceOffset, value);
}

int CardWriteAxisRegister(int axis, int offset, int value) {
  int device = 0, deviceOffset = 0;
  const bool located = LocateAxisRegister(axis, offset, &device, &deviceOffset);
  return WriteLocated(located, device, deviceOffset, value);
}

int CardReadRegister(int card, int offset, int* value) {
  // The offset is checked before the card tables are consulted, and either failure ends as device
  // -1. No channel window is added here: the offset counts from the start of the card.
  const int device = ValidOffset(offset) ? DeviceOfCard(card) : -1;
  return ReadLocated(device >= 1, device, offset, value);
}

int CardWriteRegister(int card, int offset, int value) {
  const int device = ValidOffset(offset) ? DeviceOfCard(card) : -1;
  return WriteLocated(device >= 1, device, offset, value);
}

int CardReadInterruptStatus(int card, int* status) {
  const int device = DeviceOfCard(card);
  // Keeps the same promise as ReadLocated: the caller's variable becomes 0 on every failure,
  // including a bad card number.
  int v = 0;
  const int result = device < 1 ? -1 : DrvReadInterruptStatus(device, &v);
  Store(status, result == 0 ? v : 0);
  return result;
}

int CardWriteInterruptStatus(int card, int status) {
  const int device = DeviceOfCard(card);
  return device < 1 ? -1 : DrvWriteInterruptStatus(device, status);
}

int CardSetTimerPeriod(int card, int period) {
  const int device = DeviceOfCard(card);
  return device < 1 ? -1 : DrvSetTimerPeriod(device, period);
}

int CardSendFifoPacket(int card, const uint32_t* packet) {
  const int device = DeviceOfCard(card);
  return device < 1 ? -1 : DrvSendFifoPacket(device, packet);
}

int CardSetInterruptEvent(platform::Handle event) { return DrvSetInterruptEvent(event); }
// The request function is handed over instead of being called, which leaves it to SharedFifoState
// whether the driver is asked. DrvGetFifoState called directly would bypass the sharing.
int CardGetFifoState() { return SharedFifoState(&DrvGetFifoState); }
int CardGetPending() { return SharedPending(&DrvGetPending); }
int CardClearFifo() { return DrvClearFifo(); }
int CardListControl(int command) { return DrvListControl(command); }

// --- Self-test and counting ---------------------------------------------------------------

int ReadChannelRegister(int n, int offset, int* value) {
  int device = 0, deviceOffset = 0;
  const bool located = LocateChannelRegister(n, offset, &device, &deviceOffset);
  return ReadLocated(located, device, deviceOffset, value);
}

int WriteChannelRegister(int n, int offset, int value) {
  int device = 0, deviceOffset = 0;
  const bool located = LocateChannelRegister(n, offset, &device, &deviceOffset);
  return WriteLocated(located, device, deviceOffset, value);
}

int TestCardChannels(int device) {
  if (device < 1 || device > kMaxCards) return 0;
  // Device 2 tests raw channels 5 to 8.
  const int first = kChannelsPerCard * (device - 1) + 1;
  for (int n = first; n < first + kChannelsPerCard; ++n) {
    // The write's result is ignored, since the read-backs that follow judge whether the pattern
    // arrived.
    WriteChannelRegister(n, kTestRegisterOffset, static_cast<int>(kTestPatternA));
    const int mismatchesA = CountMismatches(n, kTestPatternA);
    WriteChannelRegister(n, kTestRegisterOffset, static_cast<int>(kTestPatternB));
    const int mismatchesB = CountMismatches(n, kTestPatternB);
    // Ends at the first bad channel, so the result counts the good channels before it: if the
    // third fails the answer is 2, whatever the fourth would do.
    if (mismatchesA > kTestMaxMismatches || mismatchesB > kTestMaxMismatches) return n - first;
    // Puts the pulse register of a channel that passed back to 0, so the test pattern does not
    // stay in it.
    WriteChannelRegister(n, kTestRegisterOffset, 0);
  }
  return kChannelsPerCard;
}

int DetectCardCount() {
  // Only the low byte counts, read as signed: a failed request gives -1, hence 0xFF and again -1,
  // while 0x104 gives 4.
  const auto low = static_cast<int8_t>(DrvGetCardCount() & 0xFF);
  if (low < 0) return -1;  // 0xFF is the driver's failure; other negative bytes are no better
  if (low > kMaxCards) return -2;
  return low;
}

int DetectTotalAxisCount() {
  const int cards = DetectCardCount();
  // No card and both failure codes of DetectCardCount are merged into -1 here.
  if (cards < 1) return -1;
  int total = 0;
  for (int device = 1; device <= cards; ++device) {
    const int channels = TestCardChannels(device);
    // One card without a good first channel discards the whole total instead of being skipped.
    // Otherwise the counts add up, so cards with 4 and 3 good channels give 7.
    if (channels == 0) return -2;
    if (channels > kChannelsPerCard) return -3;
    total += channels;
  }
  return total;
}

// --- Debug variables and driver buffer status ----------------------------------------------

namespace {
// Numbers start at 1, so the array index is number - 1 and number 10 is the last element.
bool ValidDebugVar(int number) { return number >= 1 && number <= kDebugVarCount; }
}  // namespace

int32_t ReadDebugVar(int number) {
  // Relaxed order is enough because each variable stands alone; reading one says nothing about
  // what other memory a thread sees.
  return ValidDebugVar(number) ? theDebugVars[number - 1].load(std::memory_order_relaxed) : 0;
}

void WriteDebugVar(int number, int32_t value) {
  if (ValidDebugVar(number)) theDebugVars[number - 1].store(value, std::memory_order_relaxed);
}

void CountDebugVar(int number, int32_t delta) {
  // Atomic addition wraps (two's complement) instead of overflowing.
  if (ValidDebugVar(number)) theDebugVars[number - 1].fetch_add(delta, std::memory_order_relaxed);
}

// Returns the stored word without asking the driver; it is 0 until DrvGetBufferStatus first
// succeeds.
int32_t DriverBufferStatus() { return theDriverBufferStatus.load(std::memory_order_relaxed); }
