// What the point-move view asks of the library for one card's four axes: the speed set-up, the
// point and homing moves of the ticked axes, the stops and the zeroing.
#pragma once

// The point-move form's fields, as its data exchange fills them.
struct PmoveFields {
  int increment = 0;  // pulses
  double lowSpeed = 0.0, highSpeed = 0.0, accel = 0.0;
  int speedMode = 0;  // 0 constant speed, 1 with profile
  int useAxis[4] = {1, 1, 1, 1};
  int direction = 0;  // 0 positive, 1 negative
};

constexpr int kAxesPerCard = 4;

// Card c owns the axes 4c-3 .. 4c.
int FirstAxisOfCard(int card);
// +1 for the positive direction, -1 for the negative.
int DirectionFactor(int direction);
// increment times the direction factor, computed wide and saturated to the int range.
int SignedIncrement(int increment, int direction);

// Speeds of all four axes of the card, ticked or not.
void SetUpSpeeds(int card, const PmoveFields& f);
// The ticked axes move by the signed increment with the call for their number and speed mode.
void MoveTickedAxes(int card, const PmoveFields& f);
// The ticked axes home in the chosen direction with the call for their number and speed mode.
void HomeTickedAxes(int card, const PmoveFields& f);
void SetCardHomeMode(int card, int homeMode);
void SuddenStopCard(int card);
void DecelStopCard(int card);
void ZeroCard(int card);
