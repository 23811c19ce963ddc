// The stop an axis service sends to an axis it supervises: the axis alone, or the whole list
// when the axis is in list mode.
#pragma once

// At once (decelerate false) or decelerating. A list is stopped through the scheduler and
// card 1's list stop flag is set, so the worker's list end does the rest.
void StopAxisOrList(int axis, bool decelerate);
