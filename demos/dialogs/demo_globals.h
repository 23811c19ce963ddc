// The dialog programs' start-up results, read by the card-information text.
#pragma once

extern int theDemoAxes;   // what auto_set answered, whatever it was
extern int theDemoCards;  // what init_board answered; set only after auto_set found axes
