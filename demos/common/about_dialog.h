// The about box of every program: icon, name and version, and the card-information text.
#pragma once

#include <QString>

#include "ui/dialog.h"

// Where a program's about box differs from the others.
struct AboutLayout {
  const char* program;  // "Parvix7" ...
  int cy;               // dialog height, dialog units (the width is 235 for all)
  int editId;
  int editX, editY, editCx, editCy;
};

extern const AboutLayout kParvix7About;
extern const AboutLayout kLumbrik4About;
extern const AboutLayout kRavelstoneAbout;
extern const AboutLayout kTovaquillAbout;
extern const AboutLayout kMirelcoveAbout;

constexpr int IDD_ABOUTBOX = 100;

class CAboutDlg : public ui::CDialog {
  Q_OBJECT
 public:
  explicit CAboutDlg(const AboutLayout& layout, QWidget* parent = nullptr);
  QString infoText;  // exchanged with the edit box both ways

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override;

 private:
  const AboutLayout& layout_;
};

// The card-information command: the text for the counts, then the box, modally.
void ShowBoardInfo(const AboutLayout& layout, int cards, int axes, QWidget* parent = nullptr);
