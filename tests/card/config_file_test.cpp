// The configuration file: the bytes it is created with, the reading rules, and what happens when
// it cannot be read or created.
#include "card/config_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "card/error_recorder.h"
#include "platform/message_box.h"
#include "support/forked_test.h"

namespace {

namespace fs = std::filesystem;

// Written as a text-mode stream writes it: every line ends with CR LF.
constexpr char kCreatedBytes[] =
    "\r\n[SysParamSetting]\r\n\r\n[ErrSaveToFile]=1\r\n[RecordZeroDis]=0\r\n[LastOutStatus]=0\r\n"
    "[SetFifoLen]=50\r\n[BacklashStep]=500\r\n[HomeAndElFlag]=1\r\n";

// Message boxes shown while the object lives.
class MessageCapture {
 public:
  // The lambda keeps a pointer to this object, so the destructor has to take the sink away while
  // texts still exists; a later message would otherwise be appended to a dead vector.
  MessageCapture() {
    platform::SetMessageBoxSink([this](const std::string&, const std::string& text) { texts.push_back(text); });
  }
  ~MessageCapture() { platform::SetMessageBoxSink(nullptr); }
  std::vector<std::string> texts;
};

// Puts the settings in the order of the keys in the created file, so that a whole set is compared
// at once and a mismatch prints as a row of numbers. A setting added to SystemSettings takes part
// in the tests only once it is listed here.
std::vector<int32_t> Values(const SystemSettings& s) {
  return {s.errSaveToFile, s.recordZeroDis, s.lastOutStatus, s.setFifoLen, s.backlashStep, s.homeAndElFlag};
}

// Comparing the whole list with one name also proves that nothing else lies in the directory. The
// iterator promises no order, so a comparison with several names would need sorting first.
std::vector<std::string> DirectoryEntries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

// One complete load with a fresh CConfigFile. The load has to close the file itself, whether it
// read it, created it or failed.
SystemSettings Load(const std::string& dir) {
  CConfigFile file;
  SystemSettings settings;
  settings.setFifoLen = -7;  // the load starts from the defaults whatever the holder had
  LoadSystemSettings(file, dir, &settings);
  EXPECT_FALSE(file.IsOpen());
  return settings;
}

// The second load reads what the first one wrote, so the writer's format, CR LF line ends
// included, is proved to be readable by the reader.
TEST(ConfigFile, MissingFileIsCreatedWithTheDefaults) {
  const std::string dir = kvttest::MakeScratchDirectory();
  MessageCapture messages;
  const SystemSettings settings = Load(dir);
  EXPECT_EQ(kvttest::ReadFile(dir + "/KVT6430CFG.txt"), kCreatedBytes);
  EXPECT_EQ(Values(settings), Values(SystemSettings{}));
  EXPECT_TRUE(messages.texts.empty());
  // No temporary file is left beside it.
  EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"KVT6430CFG.txt"});
  // Read back, the created file gives the defaults and stays as it was.
  EXPECT_EQ(Values(Load(dir)), Values(SystemSettings{}));
  EXPECT_EQ(kvttest::ReadFile(dir + "/KVT6430CFG.txt"), kCreatedBytes);
}

// The recorder is given no path: its constructor works in the current directory, creates the file
// when it is missing and fills theSystemSettings. The first recorder has a scope of its own, so
// the second one is built after the file has been rewritten.
KVT_FORK_TEST(ConfigFile, RecorderConstructionLoadsTheFileOfTheCurrentDirectory) {
  {
    CErrorRecorder recorder;
    EXPECT_EQ(kvttest::ReadFile("KVT6430CFG.txt"), kCreatedBytes);
    EXPECT_EQ(recorder.SaveToFile(), 1);
  }
  // The three values differ from the defaults 1, 50 and 500, so they can only come from the file.
  // HomeAndElFlag is left out and has to come back as its default 1.
  kvttest::WriteFile("KVT6430CFG.txt", "[ErrSaveToFile]=0\n[SetFifoLen]=80\n[BacklashStep]=20\n");
  CErrorRecorder recorder;
  EXPECT_EQ(recorder.SaveToFile(), 0);
  EXPECT_EQ(theSystemSettings.setFifoLen, 80);
  EXPECT_EQ(theSystemSettings.backlashStep, 20);
  EXPECT_EQ(theSystemSettings.homeAndElFlag, 1);
}

// A key that the text does not set appears in expected with its default, so an untouched row reads
// 1, 0, 0, 50, 500, 1.
struct ReadCase {
  const char* what;
  const char* text;
  std::vector<int32_t> expected;  // ErrSaveToFile, RecordZeroDis, LastOutStatus, SetFifoLen, BacklashStep, HomeAndElFlag
};

// A line counts only when the bracketed key starts it and '=' follows at once, and the first such
// line settles the key. An empty value keeps the default; other text is converted as a leading
// number, 0 if there is none. One CR before the LF is dropped, so "[SetFifoLen]=" with CR CR LF
// still has a value of one CR and gives 0, not 50.
TEST(ConfigFile, ReadingRules) {
  const ReadCase cases[] = {
      {"all six keys", "\n[SysParamSetting]\n\n[ErrSaveToFile]=0\n[RecordZeroDis]=1\n[LastOutStatus]=1\n"
       "[SetFifoLen]=80\n[BacklashStep]=20\n[HomeAndElFlag]=0\n", {0, 1, 1, 80, 20, 0}},
      {"CR LF line ends", "\r\n[SysParamSetting]\r\n[SetFifoLen]=80\r\n[BacklashStep]=\r\n", {1, 0, 0, 80, 500, 1}},
      {"blanks beside '='", "[SetFifoLen] = 80\n", {1, 0, 0, 50, 500, 1}},
      {"blank before '='", "[SetFifoLen] =80\n", {1, 0, 0, 50, 500, 1}},
      {"leading blank of the line", " [SetFifoLen]=80\n", {1, 0, 0, 50, 500, 1}},
      {"empty value keeps the default", "[SetFifoLen]=\n", {1, 0, 0, 50, 500, 1}},
      {"no number gives 0", "[SetFifoLen]=abc\n", {1, 0, 0, 0, 500, 1}},
      {"only blanks give 0", "[SetFifoLen]=   \n", {1, 0, 0, 0, 500, 1}},
      {"leading digits count", "[SetFifoLen]=80 items\n", {1, 0, 0, 80, 500, 1}},
      {"leading blanks and sign", "[SetFifoLen]= \t-12\n[BacklashStep]=+7\n", {1, 0, 0, -12, 7, 1}},
      {"a second '=' belongs to the value", "[SetFifoLen]=80=90\n", {1, 0, 0, 80, 500, 1}},
      {"beyond the 32-bit range saturates", "[SetFifoLen]=99999999999\n[BacklashStep]=-99999999999999999999\n",
       {1, 0, 0, 2147483647, -2147483647 - 1, 1}},
      {"the 32-bit limits themselves", "[SetFifoLen]=2147483647\n[BacklashStep]=-2147483648\n",
       {1, 0, 0, 2147483647, -2147483647 - 1, 1}},
      {"first line of a key wins", "[SetFifoLen]=80\n[SetFifoLen]=90\n", {1, 0, 0, 80, 500, 1}},
      {"first line wins even when empty", "[SetFifoLen]=\n[SetFifoLen]=90\n", {1, 0, 0, 50, 500, 1}},
      {"other section name", "[Other]\n[SetFifoLen]=80\n", {1, 0, 0, 80, 500, 1}},
      {"no section line", "[HomeAndElFlag]=0", {1, 0, 0, 50, 500, 0}},
      {"other letter case", "[setfifolen]=80\n[SETFIFOLEN]=81\n", {1, 0, 0, 50, 500, 1}},
      {"lines without '=' are skipped", "[SetFifoLen]80\nSetFifoLen=81\n[SetFifoLen]=82\n", {1, 0, 0, 82, 500, 1}},
      {"key without brackets", "SetFifoLen=80\n", {1, 0, 0, 50, 500, 1}},
      {"empty file", "", {1, 0, 0, 50, 500, 1}},
      {"CR CR LF keeps one CR in the value", "[SetFifoLen]=\r\r\n", {1, 0, 0, 0, 500, 1}},
  };
  for (const ReadCase& c : cases) {
    // A directory of its own for each case keeps a file of an earlier case from being read.
    const std::string dir = kvttest::MakeScratchDirectory();
    const std::string path = dir + "/KVT6430CFG.txt";
    kvttest::WriteFile(path, c.text);
    MessageCapture messages;
    EXPECT_EQ(Values(Load(dir)), c.expected) << c.what << ": file text \"" << c.text << "\"";
    // The file is never repaired or rewritten.
    EXPECT_EQ(kvttest::ReadFile(path), c.text) << c.what;
    // Odd content falls back without a word; the message belongs to a file that cannot be created.
    EXPECT_TRUE(messages.texts.empty()) << c.what;
  }
}

// The load has to tell a missing file, which it creates, from something that is there but cannot
// be read, which it leaves alone and answers with the defaults.
TEST(ConfigFile, ExistingFileThatCannotBeReadIsNeverReplaced) {
  // make puts the obstacle at the path and returns 0 on success; still tells afterwards whether it
  // is there unchanged in kind. The lambdas capture nothing, which is what lets them convert to
  // plain function pointers.
  struct Obstacle {
    const char* what;
    int (*make)(const char* path);
    bool (*still)(const fs::path& path);
  };
  const Obstacle obstacles[] = {
      {"a directory", [](const char* p) { return mkdir(p, 0755); },
       [](const fs::path& p) { return fs::is_directory(p); }},
      {"a pipe (must not hang the load)", [](const char* p) { return mkfifo(p, 0644); },
       [](const fs::path& p) { return fs::is_fifo(p); }},
      {"a dangling link", [](const char* p) { return symlink("missing-target", p); },
       [](const fs::path& p) { return fs::is_symlink(p) && !fs::exists(p); }},
  };
  for (const Obstacle& o : obstacles) {
    const std::string dir = kvttest::MakeScratchDirectory();
    const std::string path = dir + "/KVT6430CFG.txt";
    ASSERT_EQ(o.make(path.c_str()), 0) << o.what;
    MessageCapture messages;
    // Opening a pipe for reading normally waits for a writer, and none ever comes here, so a load
    // that simply opened the path would never return.
    EXPECT_EQ(Values(Load(dir)), Values(SystemSettings{})) << o.what;
    EXPECT_TRUE(o.still(path)) << o.what;
    // For the dangling link this catches a file created through the link, which would appear as
    // missing-target.
    EXPECT_EQ(DirectoryEntries(dir), std::vector<std::string>{"KVT6430CFG.txt"}) << o.what;
    EXPECT_TRUE(messages.texts.empty()) << o.what;
  }
}

// Creation fails when the directory is gone (as root every existing directory is writable).
KVT_FORK_TEST(ConfigFile, CannotCreateShowsTheMessageInTheSystemLanguage) {
  const std::pair<const char*, std::string> languages[] = {
      {"en_US.UTF-8", "Create config file %s Failed!"},
      {"zh_CN.UTF-8", "创建配置文件%s失败！"},
  };
  for (const auto& [locale, format] : languages) {
    // LC_ALL overrides the other locale variables, so the result does not depend on the machine's
    // settings, and the change stays in the forked child.
    setenv("LC_ALL", locale, 1);
    const std::string dir = kvttest::MakeScratchDirectory();
    ASSERT_EQ(rmdir(dir.c_str()), 0);
    MessageCapture messages;
    EXPECT_EQ(Values(Load(dir)), Values(SystemSettings{})) << locale;
    std::string expected = format;
    expected.replace(expected.find("%s"), 2, dir + "/KVT6430CFG.txt");
    EXPECT_EQ(messages.texts, std::vector<std::string>{expected}) << locale;
    // The failed creation must not bring the missing directory back either.
    EXPECT_FALSE(fs::exists(dir)) << locale;
  }
}

// With the current directory gone its path cannot be read: the file name alone is used (never
// "/KVT6430CFG.txt" at the root).
KVT_FORK_TEST(ConfigFile, VanishedCurrentDirectoryUsesTheBareFileName) {
  // Fixes the language of the message compared below.
  setenv("LC_ALL", "C", 1);
  ASSERT_EQ(mkdir("gone", 0755), 0);
  // The absolute path is taken while the directory still exists. After chdir the relative name
  // "gone" would be looked up inside the directory itself, and after rmdir the current path can no
  // longer be resolved.
  const std::string gone = fs::absolute("gone").string();
  ASSERT_EQ(chdir("gone"), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  // A file of that name may already lie at the root, so the test compares before and after instead
  // of requiring that there is none.
  const bool rootFileBefore = fs::exists("/KVT6430CFG.txt");
  MessageCapture messages;
  CErrorRecorder recorder;
  EXPECT_EQ(messages.texts, std::vector<std::string>{"Create config file KVT6430CFG.txt Failed!"});
  EXPECT_EQ(recorder.SaveToFile(), 1);
  EXPECT_EQ(fs::exists("/KVT6430CFG.txt"), rootFileBefore);
}

// Here 0 means success and 1 a refusal. A refused read leaves its out-parameter as it was, so a
// caller can put a default there beforehand.
TEST(ConfigFile, ReadersAndWritersRefuseWhenNotOpen) {
  CConfigFile file;
  std::string value = "untouched";
  int32_t number = 42;
  EXPECT_EQ(file.FindKey("SetFifoLen", &value), 1);
  EXPECT_EQ(file.ReadInt("SetFifoLen", &number), 1);
  EXPECT_EQ(file.WriteSection(kConfigSection), 1);
  EXPECT_EQ(file.WriteInt("SetFifoLen", 1), 1);
  EXPECT_EQ(value, "untouched");
  EXPECT_EQ(number, 42);
  // An opened reader does not write.
  const std::string dir = kvttest::MakeScratchDirectory();
  kvttest::WriteFile(dir + "/KVT6430CFG.txt", "[SetFifoLen]=7\n");
  ASSERT_EQ(file.OpenRead(dir + "/KVT6430CFG.txt"), 0);
  // The refused write does not disturb the open reader: the read that follows still finds 7.
  EXPECT_EQ(file.WriteInt("SetFifoLen", 1), 1);
  EXPECT_EQ(file.ReadInt("SetFifoLen", &number), 0);
  EXPECT_EQ(number, 7);
  // A failed open also gives up the file that was open before, so the object does not go on
  // answering from the old one.
  EXPECT_EQ(file.OpenRead(dir + "/missing.txt"), 1);
  EXPECT_FALSE(file.IsOpen());
}

}  // namespace
