// The tangential follower's arithmetic as pure functions: the two heading rules and the spread
// of a knife turn over the pieces of a line or chord, with its carried turn and pulse carry.
#pragma once

#include <cstdint>

// Degrees of a half turn and a whole turn; pi as the heading rules take it.
inline constexpr double kTangentPi = 3.14159265;
inline constexpr double kHalfTurnDegrees = 180.0;
inline constexpr double kFullTurnDegrees = 360.0;
// A vector component this close to 0 (ring units) counts as 0 for the heading.
inline constexpr double kHeadingAxisEpsilon = 0.001;
// An angle this close to 0 (degrees) counts as 0 for the line rule.
inline constexpr double kHeadingAngleEpsilon = 0.001;

// Heading of (x, y) in (-180, 180] by the arc rule.
double ArcHeading(double x, double y);
// Heading of (x, y) in [0, 360) by the line rule.
double LineHeading(double x, double y);
// heading - last brought into [-180, 180] by one correction of a whole turn.
double HeadingChange(double heading, double last);

// The turn of one line or chord as it is spread over its pieces (knife pulses as reals).
struct TurnSpread {
  double remaining = 0.0;  // D: what the pieces still have to turn
  double carried = 0.0;    // R: what the pieces of the last line could not carry
  double pulseCarry = 0.0; // C: the fraction of a pulse not yet sent
  bool zeroTurn = false;   // the first piece found nothing to turn: the rest turn 0 as well
  bool overflow = false;   // the turn needs more time than the pieces take
};

// The first piece of a line or chord: starts a turn of pulses (H × pulses per degree) over pieces
// that last timeSum seconds at maxSpeed pulses per second; cap is the first piece's capacity
// (pulses). Returns the first piece's knife pulses.
int32_t StartTurn(TurnSpread& spread, double pulses, double timeSum, double maxSpeed, double cap);
// A later piece of capacity cap: its knife pulses from what is left.
int32_t NextTurn(TurnSpread& spread, double cap);
// A whole turn of pulses sent at once (in place or lifted), rounded with the pulse carry.
int32_t WholeTurn(TurnSpread& spread, double pulses);
