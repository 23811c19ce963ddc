// Parvix7's board start-up: detection, initialisation and the signal set-up of every card.
#pragma once

// auto_set, init_board, then logic and enables of each card's axes; a failure shows its message
// with the library's last error and stops. Sets theTotalAxes and theCardCount when they succeed.
void RunBoardStartup();
