// Parvix7's program-wide values, read by every view.
#pragma once

class CParvix7Doc;

extern int theCardCount;         // cards found by the start-up (1 until it succeeds)
extern int theTotalAxes;         // axes found by the start-up (4 until it succeeds)
extern int theCurrentCard;       // the card the views' card lists chose
extern CParvix7Doc* theDocument;  // set by the DXF view's initial update

// Dialog-template ids of the four views.
constexpr int IDD_DXF_VIEW = 133;
constexpr int IDD_PMOVE_VIEW = 134;
constexpr int IDD_IOTEST_VIEW = 132;
constexpr int IDD_CMDTEST_VIEW = 144;
