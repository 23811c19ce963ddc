// Shared view controls.
#include "view_controls.h"

#include <QComboBox>
#include <QLabel>

#include "ui/number_reader.h"

namespace {
// Fills a card list with card numbers and reads the choice back from the entry's text, not its
// index.
constexpr int kMaxCards = 4;
}  // namespace

void FillCardList(QComboBox* list, int cardCount, int currentCard) {
  list->clear();
  if (cardCount >= 1 && cardCount <= kMaxCards) {
    for (int c = 1; c <= cardCount; ++c) list->addItem(QString::number(c));
  }
  // Card 3 of 4 selects index 2; card 0 gives -1, which selects nothing.
  const int current = currentCard - 1;
  list->setCurrentIndex(current >= 0 && current < list->count() ? current : -1);
}

int ChosenCard(const QComboBox* list) { return ui::ReadIntLenient(list->currentText().toStdString()); }

QLabel* SunkenStatic() {
  auto* l = new QLabel;
  l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  return l;
}
