// The device layer: the card device, one builder per driver request kind, the card-level
// wrappers that turn a logical axis or card number into device index and offset, and the
// card self-test and counting used at start-up.
//
// No lock: every request is built in its own buffer on the caller's stack, and the driver
// answers concurrent calls on the one handle each in its own buffer.
#pragma once

#include <cstdint>

#include "card/device_request.h"
#include "platform/device_interface.h"

// The card's device interface class and the one I/O control code of the driver.
inline constexpr platform::Guid kCardInterfaceClass{
    0x2F93BA4D, 0xD077, 0x4944, {0x81, 0xFD, 0xB2, 0x0C, 0x11, 0x59, 0x9E, 0x95}};
inline constexpr uint32_t kCardIoControlCode = 0x2223FC;

// Highest register byte offset the wrappers accept (the last word of a card's 4 KiB).
inline constexpr int kMaxRegisterOffset = 4092;
// Bytes of one axis channel's register window.
inline constexpr int kChannelWindowBytes = 128;
inline constexpr int kChannelsPerCard = 4;
inline constexpr int kMaxCards = 4;
inline constexpr int kMaxAxes = kMaxCards * kChannelsPerCard;
inline constexpr int kDebugVarCount = 10;

// --- The device ---------------------------------------------------------------------------

// Opens the first card device of the interface class (0 when there is none) and clears the
// debug variables. Never fails: without a device every request fails with error 5.
int OpenDevice();
// Closes the device when one is open.
int CloseDevice();
// The opened device, or 0.
platform::Handle DeviceHandle();

// 1 done, -1 no device (error 5 recorded), -2 the call failed (error 6 recorded); both under
// ERRKEY_DEVICE_REQUEST.
int SendDeviceRequest(DeviceRequest* request);

// --- One builder per request kind: -1 when the request fails ------------------------------

int DrvGetVersion(int* major, int* minor, int* build);  // 0; nothing written on failure
int DrvGetCardCount();                                  // the answer word
int DrvGetBufferStatus();                               // 0; stores DriverBufferStatus, debug var 9
int DrvReadPort(int port);                              // the value
int DrvWritePort(int port, int value);                  // 0
int DrvReadRegister(int device, int offset, int* value);  // 0; nothing written on failure
int DrvWriteRegister(int device, int offset, int value);  // 0
int DrvSetInterruptEvent(platform::Handle event);         // 0
int DrvReadInterruptStatus(int device, int* status);      // 0; nothing written on failure
int DrvWriteInterruptStatus(int device, int status);      // 0
int DrvSetTimerPeriod(int device, int period);            // 0
int DrvSendFifoPacket(int device, const uint32_t* packet);  // answer word: 0 = taken
int DrvGetFifoState();                                    // 1 full, 2 empty, other partly filled
int DrvGetPending();                                      // 0 nothing pending
int DrvClearFifo();                                       // 0
int DrvListControl(int command);                          // 1 carried out
int DrvSetParameter(int index, int value);                // the answer word

// --- Card-level wrappers ------------------------------------------------------------------
// A failed check returns -1 and sends nothing; a read wrapper stores 0 on every failure.

// Axis register at an offset inside the axis's channel window, on the axis's device.
int CardReadAxisRegister(int axis, int offset, int* value);
int CardWriteAxisRegister(int axis, int offset, int value);
// Card register of a card number, on that card's device.
int CardReadRegister(int card, int offset, int* value);
int CardWriteRegister(int card, int offset, int value);
int CardReadInterruptStatus(int card, int* status);
int CardWriteInterruptStatus(int card, int status);
int CardSetTimerPeriod(int card, int period);
int CardSendFifoPacket(int card, const uint32_t* packet);  // 0 = taken
int CardSetInterruptEvent(platform::Handle event);
// Within a worker pass (CCardPassView) the answer is the pass's shared one.
int CardGetFifoState();
int CardGetPending();
int CardClearFifo();
int CardListControl(int command);

// --- Self-test and counting ---------------------------------------------------------------

// Raw channel n (1..16) counted four per device in the driver's order.
int ReadChannelRegister(int n, int offset, int* value);
int WriteChannelRegister(int n, int offset, int value);
// Number of channels of the device (1..4) that pass the pattern read-back, 0..4.
int TestCardChannels(int device);
// Card count 1..4; 0 no card; -1 the driver failed; -2 more than 4.
int DetectCardCount();
// Good channels of all cards; -1 no card or the count failed; -2 a card without a good channel;
// -3 a card reporting more than 4.
int DetectTotalAxisCount();

// --- Debug variables and driver buffer status ----------------------------------------------

// Debug variable 1..10 (0 for another number).
int32_t ReadDebugVar(int number);
// Stores or counts into debug variable 1..10; other numbers are ignored.
void WriteDebugVar(int number, int32_t value);
void CountDebugVar(int number, int32_t delta = 1);
// The buffer-status word of the last successful REQ_GET_BUFFER_STATUS.
int32_t DriverBufferStatus();
