// The window layer: number readers, dialog units, data exchange, the drawing surface, timers.
#include <gtest/gtest.h>

#include <clocale>
#include <locale.h>
#include <cmath>
#include <limits>
#include <optional>

#include <QApplication>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "support/scripted_ui.h"
#include "ui/bitmap_button.h"
#include "ui/generated_bitmaps.h"
#include "ui/control_host.h"
#include "ui/data_exchange.h"
#include "ui/dialog.h"
#include "ui/dialog_units.h"
#include "ui/form_view.h"
#include "ui/gdi_canvas.h"
#include "ui/number_reader.h"
#include "ui/ui_services.h"

namespace {

using kvttest::CScriptedUi;
using kvttest::QtApp;

// Tests the window layer from its number readers up to whole dialogs. Small views and dialogs
// defined here exchange their boxes with fields, and the scripted desktop records the messages
// this raises and drives modal runs. Tests that create widgets call QtApp first, since Qt needs
// its application object before a widget is made.
constexpr int kIntMax = std::numeric_limits<int>::max();
constexpr int kIntMin = std::numeric_limits<int>::min();

// One text and what four readers must make of it. The lenient ones read the leading number, give 0
// when there is none and clamp at the type's limits; the strict ones give nullopt unless the whole
// text, apart from outer blanks, is a number in range.
struct ReaderCase {
  const char* text;
  int lenientInt;
  double lenientDouble;
  std::optional<int> strictInt;
  std::optional<double> strictDouble;
};

// The integer and floating readers stop at different places: "1e3" is 1 as a lenient int because
// reading ends at the e, but 1000 as a double. "1e999" clamps to the largest double when lenient
// and is refused when strict.
const ReaderCase kReaderCases[] = {
    {"0.5", 0, 0.5, std::nullopt, 0.5},
    {"0xfffffe", 0, 0.0, std::nullopt, std::nullopt},
    {"  -7abc", -7, -7.0, std::nullopt, std::nullopt},
    {"", 0, 0.0, std::nullopt, std::nullopt},
    {"inf", 0, 0.0, std::nullopt, std::nullopt},
    {"nan", 0, 0.0, std::nullopt, std::nullopt},
    {"-inf", 0, 0.0, std::nullopt, std::nullopt},
    {"2147483648", kIntMax, 2147483648.0, std::nullopt, 2147483648.0},
    {"-2147483649", kIntMin, -2147483649.0, std::nullopt, -2147483649.0},
    {"99999999999999999999", kIntMax, 1e20, std::nullopt, 1e20},
    {" 42 ", 42, 42.0, 42, 42.0},
    {"+12", 12, 12.0, 12, 12.0},
    {"-2147483648", kIntMin, -2147483648.0, kIntMin, -2147483648.0},
    {"1e3", 1, 1000.0, std::nullopt, 1000.0},
    {"1,5", 1, 1.0, std::nullopt, std::nullopt},
    {".25", 0, 0.25, std::nullopt, 0.25},
    {"1e999", 1, std::numeric_limits<double>::max(), std::nullopt, std::nullopt},
    {"-", 0, 0.0, std::nullopt, std::nullopt},
    {"１２", 0, 0.0, std::nullopt, std::nullopt},  // full-width digits are no number
};

// Runs the QString readers beside the plain text ones, so both must agree on each row.
void CheckReaders() {
  for (const ReaderCase& c : kReaderCases) {
    SCOPED_TRACE(std::string("text \"") + c.text + "\"");
    EXPECT_EQ(ui::ReadIntLenient(c.text), c.lenientInt);
    EXPECT_EQ(ui::ReadDoubleLenient(c.text), c.lenientDouble);
    EXPECT_EQ(ui::ReadIntStrict(c.text), c.strictInt);
    EXPECT_EQ(ui::ReadDoubleStrict(c.text), c.strictDouble);
    EXPECT_EQ(ui::LenientInt(QString::fromUtf8(c.text)), c.lenientInt);
    EXPECT_EQ(ui::LenientDouble(QString::fromUtf8(c.text)), c.lenientDouble);
  }
}

TEST(NumberReaders, TableOfTexts) { CheckReaders(); }

// Qt and the C library keep separate locales, so both are switched to a decimal comma. "1,5" must
// still read as 1, and "0.5" as a half.
TEST(NumberReaders, CommaLocaleChangesNothing) {
  QtApp();
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The C library's German locale (compiled for the tests): a decimal comma.
  ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "LOCPATH has no de_DE.UTF-8";
  // Proves that the comma is in force; otherwise the table would pass without testing anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  CheckReaders();
  // Both settings are process-wide and would otherwise reach the tests that follow.
  std::setlocale(LC_NUMERIC, "C");
  QLocale::setDefault(QLocale::c());
}

TEST(DialogUnits, ExactPixels) {
  struct Case {
    int x, y, cx, cy;
    QRect px;
  };
  // One unit is 1.5 pixels across and 1.625 down. Position and size are rounded separately: in the
  // second row the width is 1.5, rounded to 2, although the distance between the rounded left edge
  // 2 and the right edge 3 would be 1.
  const Case cases[] = {
      {0, 0, 0, 0, QRect(0, 0, 0, 0)},
      {1, 1, 1, 1, QRect(2, 2, 2, 2)},        // 1.5 -> 2, 1.625 -> 2
      {3, 3, 3, 3, QRect(5, 5, 5, 5)},        // 4.5 -> 5, 4.875 -> 5
      {178, 7, 50, 14, QRect(267, 11, 75, 23)},  // 11.375 -> 11, 22.75 -> 23
      {251, 162, 251, 162, QRect(377, 263, 377, 263)},
      {-1, -3, 5, 4, QRect(-2, -5, 8, 7)},    // half away from zero below 0 too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "dlu " << c.x << "," << c.y << " " << c.cx << "x" << c.cy);
    EXPECT_EQ(ui::DluRect(c.x, c.y, c.cx, c.cy), c.px);
  }
}

// Two edit boxes whose kill focus exchanges their values, as the programs' views do.
class CTwoEdits : public ui::CFormView {
 public:
  CTwoEdits() : ui::CFormView(900) {
    AddControl(1, new QLineEdit, 10, 10, 40, 12);
    AddControl(2, new QLineEdit, 10, 30, 40, 12);
    AddControl(3, new QPushButton("b"), 10, 50, 40, 14);
    // Leaving either box exchanges the whole page, so a bad text in one box is also reported when
    // focus leaves the other.
    OnKillFocus(1, [this] { UpdateData(true); });
    OnKillFocus(2, [this] { UpdateData(true); });
  }
  int first = 0;
  int second = 0;

 protected:
  // The order is part of the behaviour. The range check follows the read of the value it tests,
  // and the second box comes last, so a failure in the first keeps it from being read.
  void DoDataExchange(ui::CDataExchange& dx) override {
    dx.Text(1, first);
    dx.MinMaxInt(1, first, 0, 100);
    dx.Text(2, second);
  }
};

TEST(DataExchange, StopsAtTheFirstBadControlWithOneMessage) {
  QtApp();
  CScriptedUi ui;
  CTwoEdits page;
  page.show();
  page.activateWindow();
  // Focus changes are delivered properly once the window is active, and the kill-focus handlers
  // depend on them.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  auto* e1 = page.Control<QLineEdit>(1);
  auto* e2 = page.Control<QLineEdit>(2);
  // Both boxes get valid numbers before the focus moves, so an exchange set off by that move
  // raises no message.
  e1->setText("7");
  e2->setText("5");
  e2->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), e2);
  ASSERT_TRUE(ui.messages.empty());
  e2->clear();
  QTest::keyClicks(e2, "abc");
  // Leaving the bad box: one message, the focus back on it, the good field before it kept.
  e1->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QString::fromUtf8("请输入整数。"));
  EXPECT_EQ(page.first, 7);
  EXPECT_EQ(QApplication::focusWidget(), e2);

  // A value out of range in the first box stops the exchange there: the second is not read.
  e2->setText("5");
  // Zero serves as a marker: the box holds 5, so second would become 5 if the exchange went on
  // after the first box failed.
  page.second = 0;
  e1->setText("101");
  EXPECT_FALSE(page.UpdateData(true));
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text, QString::fromUtf8("请输入 0 到 100 之间的整数。"));
  EXPECT_EQ(page.second, 0);
  EXPECT_EQ(QApplication::focusWidget(), e1);

  // The upper limit itself is accepted, where 101 was refused.
  e1->setText("100");
  EXPECT_TRUE(page.UpdateData(true));
  EXPECT_EQ(page.first, 100);
  EXPECT_EQ(page.second, 5);
  // In this direction the fields are written to the boxes, and -3 goes out although it lies below
  // the minimum: the range is enforced when reading the boxes.
  page.first = -3;
  EXPECT_TRUE(page.UpdateData(false));
  EXPECT_EQ(e1->text(), "-3");
}

TEST(ControlHost, NamesPlacesAndButtons) {
  QtApp();
  CTwoEdits page;
  QWidget* e = page.findChild<QWidget*>("ctl2");
  ASSERT_NE(e, nullptr);
  // From the units 10, 30, 40, 12: 10 x 1.5 = 15, 30 x 1.625 = 48.75, rounded to 49, 40 x 1.5 =
  // 60, and 12 x 1.625 = 19.5, rounded to 20.
  EXPECT_EQ(e->geometry(), QRect(15, 49, 60, 20));
  auto* b = page.Control<QPushButton>(3);
  ASSERT_NE(b, nullptr);
  // Qt lets an auto-default button in a dialog react to Enter, which is to be left to the chosen
  // default button.
  EXPECT_FALSE(b->autoDefault());
  EXPECT_EQ(page.Control<QPushButton>(1), nullptr);  // wrong type
  EXPECT_EQ(page.ControlWidget(77), nullptr);
}

class CTickingView : public ui::CFormView {
 public:
  CTickingView() : ui::CFormView(901) {}
  std::vector<int> ticks;

 protected:
  void OnTimer(int id) override { ticks.push_back(id); }
};

TEST(ControlHost, TimersTickByHandAndStop) {
  QtApp();
  CTickingView v;
  EXPECT_FALSE(v.TickTimer(1));
  v.SetTimer(1, 100);
  v.SetTimer(2, 50);
  EXPECT_TRUE(v.TickTimer(2));
  EXPECT_TRUE(v.TickTimer(1));
  v.KillTimer(2);
  EXPECT_FALSE(v.TickTimer(2));
  // The refused ticks add nothing, and the order is that of the calls, not of the intervals. No
  // events are processed here, so neither timer expires on its own.
  EXPECT_EQ(v.ticks, (std::vector<int>{2, 1}));
  EXPECT_TRUE(v.TimerActive(1));
  EXPECT_EQ(v.Timer(1)->interval(), 100);
}

TEST(GdiCanvas, InvertingEllipseTwiceRestoresThePixels) {
  QtApp();
  ui::CGdiCanvas canvas;
  canvas.resize(120, 90);
  canvas.SetPen(QPen(Qt::blue, 1));
  canvas.MoveTo(0, 0);
  canvas.LineTo(119, 89);
  canvas.Polyline({QPoint(0, 89), QPoint(60, 0), QPoint(119, 89)});
  // A deep copy, so later drawing cannot alter the picture used for comparison.
  const QImage before = canvas.Image().copy();
  canvas.Ellipse(QRect(20, 15, 40, 30), QBrush(Qt::black), ui::RasterOp::Invert);
  const QImage once = canvas.Image().copy();
  EXPECT_NE(once, before);
  // Inside the ellipse off the lines was white: inverted it is black; antialiasing would leave greys on the edge.
  EXPECT_EQ(once.pixel(45, 28), qRgb(0, 0, 0));
  for (int y = 0; y < once.height(); ++y) {
    for (int x = 0; x < once.width(); ++x) {
      const QRgb a = before.pixel(x, y), b = once.pixel(x, y);
      // Each pixel is either untouched or exactly inverted with its alpha still full: blue
      // 0xff0000ff may become 0xffffff00, but no blend of the two is accepted.
      ASSERT_TRUE(a == b || b == (0xff000000u | (~a & 0xffffffu))) << "pixel " << x << "," << y;
    }
  }
  // Inverting the same pixels again undoes the first pass, which lets a shape be erased without
  // redrawing what lies under it.
  canvas.Ellipse(QRect(20, 15, 40, 30), QBrush(Qt::black), ui::RasterOp::Invert);
  EXPECT_EQ(canvas.Image(), before);
  // The ellipse leaves the current position at the line's end.
  EXPECT_EQ(canvas.Position(), QPoint(119, 89));
  canvas.Invalidate();
  // The diagonal passed through this pixel, since 60 x 89 / 119 is about 44.9, so white shows that
  // the drawing is gone.
  EXPECT_EQ(canvas.Image().pixel(60, 45), qRgb(255, 255, 255));
}

TEST(BitmapButton, GeneratedBitmapsByState) {
  QtApp();
  ui::CBitmapButton lamp;
  // The third id is 0, which leaves that state without a bitmap and is no failure, unlike the
  // unknown id 999 below.
  EXPECT_TRUE(lamp.LoadBitmaps(ui::IDB_LAMP_RED, ui::IDB_LAMP_GREEN, 0, ui::IDB_LAMP_BLUE));
  lamp.SizeToContent();
  EXPECT_EQ(lamp.size(), QSize(27, 23));
  EXPECT_FALSE(lamp.autoDefault());
  EXPECT_TRUE(lamp.Bitmap(2).isNull());
  EXPECT_EQ(ui::GeneratedBitmap(ui::IDB_OUT_GREEN).size(), QSize(35, 32));
  EXPECT_NE(ui::GeneratedBitmap(ui::IDB_OUT_GREEN).toImage(), ui::GeneratedBitmap(ui::IDB_OUT_RED).toImage());
  EXPECT_FALSE(lamp.LoadBitmaps(999));
}

TEST(UiServices, FileFiltersAndTheRecorder) {
  // Names and patterns alternate between bars. A name that already shows its pattern is kept as it
  // is; otherwise the pattern is added in brackets, with semicolons turned into blanks.
  EXPECT_EQ(ui::ConvertFileFilter("DXF Files (*.dxf)|*.dxf|All Files (*.*)|*.*||"),
            "DXF Files (*.dxf);;All Files (*.*)");
  EXPECT_EQ(ui::ConvertFileFilter("Text|*.txt;*.log||"), "Text (*.txt *.log)");
  EXPECT_EQ(ui::ConvertFileFilter(""), "");
  QtApp();
  {
    CScriptedUi ui;
    ui.messageAnswers = {ui::IDCANCEL};
    EXPECT_EQ(ui::UiServices().MessageBox(nullptr, "a", "", ui::MB_OKCANCEL), ui::IDCANCEL);
    // The queue held one answer, used up by the first box, so this one falls back to IDOK.
    EXPECT_EQ(ui::UiServices().MessageBox(nullptr, "b", "", ui::MB_OK), ui::IDOK);
    ui::UiServices().Beep();
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(&ui::UiServices(), &ui);
  }
  // Leaving the block destroyed the recorder, and its destructor put the earlier services back.
  EXPECT_EQ(dynamic_cast<CScriptedUi*>(&ui::UiServices()), nullptr);
}

class COneEditDialog : public ui::CDialog {
 public:
  COneEditDialog() : ui::CDialog(902, "t", 100, 60) {
    AddControl(5, new QLineEdit, 5, 5, 50, 12);
    // The last argument makes OK the default button, the one Enter presses from the edit box.
    AddButton(ui::IDOK, "OK", 5, 40, 40, 14, true);
    AddButton(ui::IDCANCEL, "Cancel", 50, 40, 40, 14);
  }
  double value = 1.5;

 protected:
  void DoDataExchange(ui::CDataExchange& dx) override { dx.Text(5, value); }
};

TEST(Dialog, OkExchangesAndEnterPressesOnlyTheDefault) {
  QtApp();
  CScriptedUi ui;
  COneEditDialog dlg;
  // 100 x 1.5 = 150 across, and 60 x 1.625 = 97.5, rounded to 98 down.
  EXPECT_EQ(dlg.size(), QSize(150, 98));
  // The script is queued before DoModal, which runs it once the dialog is visible. The first OK
  // fails on "x" and leaves the dialog open; the second, by Enter, stores 2.25 and closes it.
  ui.dialogScripts.push_back([](QDialog& d) {
    auto* e = kvttest::Ctl(&d, 5);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(static_cast<QLineEdit*>(e)->text(), "1.5");
    static_cast<QLineEdit*>(e)->setText("x");
    kvttest::Click(kvttest::Ctl(&d, ui::IDOK));  // refused: stays open
    EXPECT_TRUE(d.isVisible());
    static_cast<QLineEdit*>(e)->setText("2.25");
    QTest::keyClick(e, Qt::Key_Return);
  });
  EXPECT_EQ(dlg.DoModal(), ui::IDOK);
  EXPECT_EQ(dlg.value, 2.25);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, QString::fromUtf8("请输入数字。"));

  COneEditDialog cancelled;
  // Escape has to come back as IDCANCEL, which RunModal makes from Qt's rejected result.
  ui.dialogScripts.push_back([](QDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); });
  EXPECT_EQ(cancelled.DoModal(), ui::IDCANCEL);
}

}  // namespace
