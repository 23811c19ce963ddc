// The motion interpreter's lookahead path: the records of a lookahead section become segment
// ring records through the contour builders, the planner's profile setters and the pushes.
#pragma once

#include "api/list_record.h"

// One list step of a lookahead record (worker thread, under the contour lock): 0 done, 1 busy.
int ExecuteLookaheadRecord(ListRecord* record);
