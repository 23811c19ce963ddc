// The error window in a Qt program (offscreen): created hidden, shown without activation by an
// error recorded on any thread, hidden by Cancel until the next error, Save writing the file,
// the kept position, and errors recorded while Save is pressed.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "card/error_recorder.h"
#include "card/error_window.h"
#include "kvt_codes.h"
#include "support/forked_test.h"
#include "support/scripted_ui.h"

namespace {

constexpr int kWaitMs = 10000;  // generous bound for the GUI thread to act on a posted request

ErrorRecord Rec(int32_t code, int32_t p1 = 0) {
  ErrorRecord r{};
  r.code = code;
  r.params[0] = p1;
  return r;
}

int Lines(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

// Runs first, before this process has a QApplication: Qt is loaded, but no window is possible.
KVT_FORK_TEST(ErrorWindowNoApp, WithoutAQApplicationTheFileStandsIn) {
  CErrorWindow::SetComponentPath(std::getenv("KVT_ERRWIN"));
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  testing::internal::CaptureStderr();
  recorder.SetOutputMode(ERRLOG_WINDOW);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(recorder.HasErrorWindow());
  EXPECT_NE(said.find("no QApplication"), std::string::npos) << said;
  recorder.Record(CON_PMOVE, Rec(0x2000001, 1));
  EXPECT_EQ(Lines(kvttest::ReadFile(kErrorRecordFileName)), 1);
  delete[] recorder.ReleaseBuffer();
}

// Also before this process has a QApplication: an application of the child's own, destroyed
// without running its loop, takes the window with it; the library's Close afterwards is safe.
KVT_FORK_TEST(ErrorWindowNoApp, AnApplicationDestroyedWithoutQuittingTakesTheWindow) {
  CErrorWindow::SetComponentPath(std::getenv("KVT_ERRWIN"));
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  {
    int argc = 1;
    char name[] = "child";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    recorder.SetOutputMode(ERRLOG_WINDOW);
    ASSERT_TRUE(recorder.HasErrorWindow());
    recorder.Record(CON_PMOVE, Rec(0x2000001, 1));
  }
  recorder.Record(CON_PMOVE, Rec(0x2000002, 2));
  recorder.Close();
  EXPECT_EQ(recorder.StoredCount(), 2);
  delete[] recorder.ReleaseBuffer();
}

QWidget* FindErrorWindow() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->objectName() == "errorWindow") return w;
  }
  return nullptr;
}

QSettings Profile() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "KVT6430", "KVT6430"); }

void SavePosition(int x, int y) {
  QSettings p = Profile();
  p.setValue("Settings/X", x);
  p.setValue("Settings/Y", y);
  p.sync();
}

class ErrorWindowQt : public ::testing::Test {
 protected:
  void SetUp() override {
    kvttest::QtApp();
    dir = kvttest::MakeScratchDirectory();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    CErrorWindow::SetComponentPath(std::getenv("KVT_ERRWIN"));
    SavePosition(-1, -1);
    recorder = std::make_unique<CErrorRecorder>();
    ASSERT_EQ(SetupErrorRecord(*recorder, dir), 0);
    recorder->SetTimeSource({[] { return 1767225600; }, nullptr});
  }
  void TearDown() override {
    recorder->Close();
    // The window goes on the GUI thread.
    EXPECT_TRUE(QTest::qWaitFor([] { return FindErrorWindow() == nullptr; }, kWaitMs));
    delete[] recorder->ReleaseBuffer();
  }
  QWidget* Open() {
    recorder->SetOutputMode(ERRLOG_WINDOW);
    EXPECT_TRUE(recorder->HasErrorWindow());
    return FindErrorWindow();
  }
  std::string File() const { return kvttest::ReadFile(dir + "/" + kErrorRecordFileName); }

  std::string dir;
  std::unique_ptr<CErrorRecorder> recorder;
};

TEST_F(ErrorWindowQt, CreatedHiddenWithThePartsLaidOut) {
  QWidget* w = Open();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "SaveWindow");
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  auto* label = w->findChild<QLabel*>("ctl11");
  auto* cancel = w->findChild<QPushButton*>("ctl10");
  auto* save = w->findChild<QPushButton*>("ctl13");
  ASSERT_TRUE(label && cancel && save);
  EXPECT_EQ(label->text(), QString::fromUtf8("保存错误代码"));
  EXPECT_EQ(cancel->text(), QString::fromUtf8(" 取消 "));
  EXPECT_EQ(save->text(), QString::fromUtf8(" 保存 "));
  const QFontMetrics fm(label->font());
  EXPECT_EQ(label->geometry(), QRect(10, 10, 120, 4 * fm.height()));
  EXPECT_EQ(cancel->geometry().right(), label->geometry().right());
  EXPECT_EQ(cancel->geometry().top(), label->geometry().bottom() + 1 + 10);
  EXPECT_EQ(cancel->height(), fm.height() + 6);
  EXPECT_EQ(cancel->width(), fm.horizontalAdvance(QString::fromUtf8("   取消   ")) + 8);
  EXPECT_EQ(save->geometry().right() + 1 + 3, cancel->geometry().left());
  EXPECT_EQ(save->geometry().top(), cancel->geometry().top());
  EXPECT_EQ(w->size(), QSize(140, cancel->geometry().bottom() + 1 + 10));
  // (-1, -1) saved: centred on the screen.
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  EXPECT_EQ(w->pos(), screen.center() - w->rect().center());
  // Creating again keeps the one window.
  recorder->SetOutputMode(ERRLOG_WINDOW);
  int windows = 0;
  for (QWidget* t : QApplication::topLevelWidgets()) windows += t->objectName() == "errorWindow";
  EXPECT_EQ(windows, 1);
}

TEST_F(ErrorWindowQt, AnErrorOnAnotherThreadShowsItWithoutActivation) {
  QMainWindow main;
  main.show();
  main.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&main));
  QWidget* w = Open();
  ASSERT_NE(w, nullptr);
  std::thread worker([this] { recorder->Record(CON_PMOVE, Rec(0x2000001, 1)); });
  worker.join();
  ASSERT_TRUE(QTest::qWaitFor([w] { return w->isVisible(); }, kWaitMs));
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  EXPECT_FALSE(w->isActiveWindow());
  EXPECT_EQ(QApplication::activeWindow(), &main);
  EXPECT_EQ(File(), "");  // window mode: the file waits for Save

  // Cancel hides it until the next error.
  kvttest::Click(w->findChild<QPushButton*>("ctl10"));
  EXPECT_FALSE(w->isVisible());
  QApplication::processEvents();
  EXPECT_FALSE(w->isVisible());
  recorder->Record(CON_PMOVE, Rec(0x2000002, 2));
  EXPECT_TRUE(QTest::qWaitFor([w] { return w->isVisible(); }, kWaitMs));
}

TEST_F(ErrorWindowQt, SaveWritesTheRingNamingNoCommand) {
  QWidget* w = Open();
  ASSERT_NE(w, nullptr);
  auto* save = w->findChild<QPushButton*>("ctl13");
  // Nothing recorded: an empty file.
  kvttest::WriteFile(dir + "/" + kErrorRecordFileName, "old");
  kvttest::Click(save);
  EXPECT_EQ(File(), "");
  recorder->Record(CON_PMOVE, Rec(0x2000001, 1));
  recorder->Record(SET_PROFILE, Rec(0x2000002, 7));
  ASSERT_TRUE(QTest::qWaitFor([w] { return w->isVisible(); }, kWaitMs));
  kvttest::Click(save);
  const std::string file = File();
  ASSERT_EQ(Lines(file), 2) << file;
  EXPECT_EQ(std::count(file.begin(), file.end(), 'x') >= 2, true);
  const std::string name = ",                       0x0, ";
  EXPECT_NE(file.find(name + "0x 2000001,        1,"), std::string::npos) << file;
  EXPECT_NE(file.find(name + "0x 2000002,        7,"), std::string::npos) << file;
}

TEST_F(ErrorWindowQt, SavedPositionsAreRestoredOnlyOnTheScreen) {
  recorder->Close();
  const QRect screen = QApplication::primaryScreen()->geometry();
  struct Case {
    int x, y;
    bool kept;
  };
  const Case cases[] = {{-1, -1, false}, {-40, 20, false}, {20, -1, false}, {screen.right() + 50, 10, false},
                        {10, screen.bottom() + 50, false}, {100, 80, true}, {0, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "saved " << c.x << "," << c.y);
    SavePosition(c.x, c.y);
    QWidget* w = Open();
    ASSERT_NE(w, nullptr);
    const QPoint centred = QApplication::primaryScreen()->availableGeometry().center() - w->rect().center();
    EXPECT_EQ(w->pos(), c.kept ? QPoint(c.x, c.y) : centred);
    w->move(30, 40);
    recorder->Close();
    ASSERT_TRUE(QTest::qWaitFor([] { return FindErrorWindow() == nullptr; }, kWaitMs));
    // Going, the window kept its position.
    QSettings p = Profile();
    EXPECT_EQ(p.value("Settings/X").toInt(), 30);
    EXPECT_EQ(p.value("Settings/Y").toInt(), 40);
  }
}

// Errors recorded on a worker thread while the user presses Save again and again: the
// recorder's lock and the window's hand-off never wait on each other.
TEST_F(ErrorWindowQt, ErrorsRecordedWhileSaveIsPressed) {
  QWidget* w = Open();
  ASSERT_NE(w, nullptr);
  recorder->Record(CON_PMOVE, Rec(0x2000001, 0));
  ASSERT_TRUE(QTest::qWaitFor([w] { return w->isVisible(); }, kWaitMs));
  auto* save = w->findChild<QPushButton*>("ctl13");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 3000; ++i) recorder->Record(CON_PMOVE, Rec(0x2000001 + (i % 2), i));
    done = true;
  });
  int presses = 0;
  while (!done || presses < 20) {
    kvttest::Click(save);
    QApplication::processEvents();
    ++presses;
  }
  worker.join();
  kvttest::Click(save);
  EXPECT_EQ(Lines(File()), static_cast<int>(kErrorRingCapacity));
}

// Last: quitting the application's loop takes the window with it; the library's later Close
// and errors call nothing that is gone.
TEST_F(ErrorWindowQt, TheWindowGoesWhenTheApplicationQuits) {
  QPointer<QWidget> w = Open();
  ASSERT_FALSE(w.isNull());
  QTimer::singleShot(0, qApp, &QCoreApplication::quit);
  qApp->exec();
  EXPECT_TRUE(w.isNull());
  recorder->Record(CON_PMOVE, Rec(0x2000001, 1));
  QApplication::processEvents();
  EXPECT_EQ(FindErrorWindow(), nullptr);
}

}  // namespace
