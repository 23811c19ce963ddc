// The 232-byte request buffer exchanged with the card's kernel driver, and its request kinds.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The driver reads the buffer as little-endian 32-bit words.
static_assert(std::endian::native == std::endian::little, "the request buffer is little-endian");

// Request kinds (the buffer's first word). Kinds 2, 8 and 9 are never sent.
enum RequestKind : uint32_t {
  REQ_GET_DRIVER_VERSION = 0,
  REQ_GET_CARD_COUNT = 1,
  REQ_GET_BUFFER_STATUS = 3,
  REQ_READ_PORT = 4,
  REQ_WRITE_PORT = 5,
  REQ_READ_REGISTER = 6,
  REQ_WRITE_REGISTER = 7,
  REQ_SET_INTERRUPT_EVENT = 10,
  REQ_READ_INTERRUPT_STATUS = 11,
  REQ_WRITE_INTERRUPT_STATUS = 12,
  REQ_SET_TIMER_PERIOD = 13,
  REQ_SEND_FIFO_PACKET = 14,
  REQ_GET_FIFO_STATE = 15,
  REQ_GET_PENDING = 16,
  REQ_CLEAR_FIFO = 17,
  REQ_LIST_CONTROL = 18,
  REQ_SET_PARAMETER = 19,
};

// Commands of REQ_LIST_CONTROL.
enum ListControlCommand : int32_t {
  LIST_CTRL_RESET = 0,
  LIST_CTRL_PAUSE = 1,
  LIST_CTRL_RESUME = 2,
  LIST_CTRL_DECEL_STOP = 10,
};

// Parameter indexes of REQ_SET_PARAMETER.
enum DriverParameter : int32_t {
  DRV_PARAM_SPEED_MULTIPLE = 1,  // speed multiple in thousandths
  DRV_PARAM_ABORT = 2,
  DRV_PARAM_FIFO_LENGTH = 4,
};

// Answers of REQ_GET_FIFO_STATE and REQ_LIST_CONTROL the callers wait for.
constexpr int kDriverFifoFull = 1;
constexpr int kDriverFifoEmpty = 2;
constexpr int kListControlDone = 1;

// One FIFO packet travels in the buffer's tail.
constexpr size_t kFifoPacketWords = 42;

// The wire format. Every word a kind does not set is sent as 0, so buffers are value-initialised.
struct DeviceRequest {
  uint32_t kind = 0;                       // +0
  uint32_t reserved[3] = {};               // +4, sent as 0
  uint32_t count = 0;                      // +16, fixed per kind
  int32_t words[10] = {};                  // +20..+56: words 1..10, parameters in, results out
  uint32_t eventHandle = 0;                // +60, REQ_SET_INTERRUPT_EVENT only
  uint32_t packet[kFifoPacketWords] = {};  // +64..+231, REQ_SEND_FIFO_PACKET only

  // Word n (1..10) of the parameter and result area.
  int32_t& Word(int n) { return words[n - 1]; }
  int32_t Word(int n) const { return words[n - 1]; }
};

constexpr size_t kDeviceRequestBytes = 232;
static_assert(sizeof(DeviceRequest) == kDeviceRequestBytes);
static_assert(offsetof(DeviceRequest, kind) == 0);
static_assert(offsetof(DeviceRequest, reserved) == 4);
static_assert(offsetof(DeviceRequest, count) == 16);
static_assert(offsetof(DeviceRequest, words) == 20);
static_assert(offsetof(DeviceRequest, words) + 4 * sizeof(int32_t) == 36);
static_assert(offsetof(DeviceRequest, words) + 8 * sizeof(int32_t) == 52);
static_assert(offsetof(DeviceRequest, words) + 9 * sizeof(int32_t) == 56);
static_assert(offsetof(DeviceRequest, eventHandle) == 60);
static_assert(offsetof(DeviceRequest, packet) == 64);
static_assert(sizeof(DeviceRequest::packet) == 168);
