// Controls the views share: the card list ("1" .. "n"), its chosen card, the sunken status line.
#pragma once

class QComboBox;
class QLabel;

// Fills the list with "1" up to "n" for n = cardCount when n is 1..4 (else leaves it empty) and
// selects entry currentCard - 1 (none when there is no such entry). Emptied first.
void FillCardList(QComboBox* list, int cardCount, int currentCard);
// The integer reading of the list's text (0 when it has none).
int ChosenCard(const QComboBox* list);
QLabel* SunkenStatic();
