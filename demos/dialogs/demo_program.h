// What tells the four dialog programs' shells apart: names, menu, timer and status lines.
#pragma once

struct AboutLayout;

// Resource ids the shells share.
constexpr int IDD_DEMO_DIALOG = 102;
constexpr int IDS_ABOUTBOX = 101;
constexpr int IDM_ABOUTBOX = 16;  // the system command of the about entry
constexpr int ID_DEMO_EXIT = 32771;
constexpr int ID_DEMO_BOARD_INFO = 32772;
constexpr int kDemoTimer = 1;

struct DemoProgram {
  const char* name;     // "Lumbrik4": the about entry's text and message-box captions
  const char* caption;  // main dialog caption
  int menuId;
  int timerMs;
  int positionLineId;
  int speedLineId;
  const char* speedFormat;  // "Speed(1~4): %15.2lf ..." with four values
  const AboutLayout& about;
  int cx, cy;  // the template's client size, dialog units
};

constexpr char kPositionFormat[] = "AbsPos(1~4): %15.2lf %15.2lf %15.2lf %15.2lf";
constexpr char kSpeedFormat[] = "Speed(1~4): %15.2lf %15.2lf %15.2lf %15.2lf";
