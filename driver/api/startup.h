// Board detection and start-up: auto_set and init_board with their card detection, register
// initialisation and board services, and the three answers of what start-up found.
#pragma once

#include <cstdint>

#include "KVT6430.h"

// How far start-up has come; it only grows.
inline constexpr uint8_t STARTUP_NONE = 0;
inline constexpr uint8_t STARTUP_AUTO_SET = 1;    // auto_set has begun
inline constexpr uint8_t STARTUP_INIT_BOARD = 2;  // init_board has begun

uint8_t StartupState();

// Card clocks between card 1's timer interrupts (about 0.99 ms).
inline constexpr int kTimerPeriodClocks = 33000;
// The driver's speed multiple of 1.0, in thousandths.
inline constexpr int kDriverSpeedMultipleOne = 1000;

// Start-up and unload steps of parts built on this one (interrupt manager, host planners,
// tangential follower), plugged in at load by their owners, before init_board. A missing one
// does nothing.
struct BoardServiceHooks {
  void (*enableInterrupts)(int card, int on) = nullptr;  // on 1 creates and registers the event
  void (*closeInterruptEvent)() = nullptr;
  void (*plannerDefaults)() = nullptr;  // contour, segment ring, lookahead and tangential defaults
  void (*tangentShutdown)() = nullptr;
};
void SetBoardServiceHooks(const BoardServiceHooks& hooks);
const BoardServiceHooks& BoardHooks();

// Card detection shared by auto_set (storeAxisCount true) and init_board, its errors recorded
// under code (the card-number errors always under AUTO_SET). The card count (*totalAxes the axes
// found), 0 when the driver reports no card, -1 on a failure.
int DetectCards(uint32_t code, bool storeAxisCount, int* totalAxes);
// 0 when the card numbers (in device order) run 1..n; else ERR_CARD_NUMBER_NOT_ONE,
// ERR_CARD_NUMBERS_START or ERR_CARD_NUMBERS_GAP.
int32_t CheckCardNumbers(const int* numbers, int n);
// Every card's and axis's registers to their start values (reports nothing).
void InitCardRegisters();
// Driver settings, ready flag, timer, interrupts, planner defaults, then the worker thread.
void StartBoardServices();
