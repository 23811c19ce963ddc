// Reading KVT6430_SIM: the keys, the no-device forms, the file form, and junk that only warns.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>

#include "kvtsim/config.h"
#include "support/forked_test.h"

namespace {

using kvtsim::SimConfig;

// Puts each message on its own line for the failure output; an empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// One row of the table below. A null expect means the result must equal the default configuration,
// and the warnings must come in the listed order with none left over.
struct ConfigCase {
  const char* text;
  std::function<void(SimConfig&)> expect;  // changes from the defaults
  std::vector<const char*> warnings;        // one warning per entry, each holding this text
};

// The defaults with just present switched off. Since tests compare whole configurations, a
// no-device result must not carry other changed settings either.
SimConfig NoDevice() {
  SimConfig c;
  c.present = false;
  return c;
}

// Runs each text through ParseConfig and compares both outputs, the configuration and the
// warnings. A bad value costs its own key and leaves the good ones in force.
TEST(SimConfig, KeysValuesAndWarnings) {
  // Repeated keys: the last good value wins. "cards=1;cards=3" gives 3, while "cards=2;cards=77"
  // warns about 77 and keeps 2. Rows such as "Clock=Real" and "listctl=host" are accepted but
  // change nothing, as they match the defaults.
  const std::vector<ConfigCase> cases = {
      {"cards=2;switch=2,1", [](SimConfig& c) { c.cards = 2; c.switchNumbers = {2, 1}; }, {}},
      {"cards=0", [](SimConfig& c) { c.cards = 0; }, {}},
      {"cards=8", [](SimConfig& c) { c.cards = 8; }, {}},
      {"countword=0xFF", [](SimConfig& c) { c.countWord = 0xFF; }, {}},
      {"countword=5", [](SimConfig& c) { c.countWord = 5; }, {}},
      {"driver=1.0.5", [](SimConfig& c) { c.driver = {1, 0, 5}; }, {}},
      {"cardver=0x01010000", [](SimConfig& c) { c.cardVersion = {0x01010000}; }, {}},
      {"cards=2; cardver = 0x00010000 , 0x00020100", [](SimConfig& c) { c.cards = 2; c.cardVersion = {0x10000, 0x20100}; }, {}},
      {"clock=virtual;timescale=2.5", [](SimConfig& c) { c.clock = kvtsim::ClockMode::Virtual; c.timescale = 2.5; }, {}},
      {"fifo=1024;listctl=host", [](SimConfig& c) { c.fifoWords = 1024; }, {}},
      {"encsrc=1.1:axis2,1.3:own,2.4:ext,1.2:none",
       [](SimConfig& c) {
         // An entry such as "1.1:axis2" becomes {1, 1, Axis, 2}; the other kinds hold 0 in the
         // last field. Entries keep the order of the text, so 1.3 stands before 1.2.
         c.encoderSources = {{1, 1, kvtsim::EncoderSourceKind::Axis, 2}, {1, 3, kvtsim::EncoderSourceKind::Own, 0},
                             {2, 4, kvtsim::EncoderSourceKind::Ext, 0}, {1, 2, kvtsim::EncoderSourceKind::None, 0}};
       },
       {}},
      {"sensors=demo;trace=run trace.txt", [](SimConfig& c) { c.sensors = kvtsim::SensorPreset::Demo; c.tracePath = "run trace.txt"; }, {}},
      {"CARDS=3;Clock=Real", [](SimConfig& c) { c.cards = 3; }, {}},
      {";;cards=2;;", [](SimConfig& c) { c.cards = 2; }, {}},
      {"cards=2\nswitch=2,1\n", [](SimConfig& c) { c.cards = 2; c.switchNumbers = {2, 1}; }, {}},
      {"cards=1;cards=3", [](SimConfig& c) { c.cards = 3; }, {}},
      // Problems: one warning each, naming the key; the key is then absent.
      {"cards=9", nullptr, {"bad value '9' for cards"}},
      {"cards=-1", nullptr, {"for cards"}},
      {"cards=", nullptr, {"bad value '' for cards"}},
      {"cards=2x", nullptr, {"for cards"}},
      {"colour=blue", nullptr, {"unknown key 'colour'"}},
      {"cards", nullptr, {"'cards' is not key=value"}},
      {"switch=0", nullptr, {"for switch"}},
      {"switch=1,,2", nullptr, {"for switch"}},
      {"switch=9", nullptr, {"for switch"}},
      {"cards=1;switch=2,1", nullptr, {"switch gives 2 card numbers for 1 cards"}},
      {"switch=2,1", nullptr, {"switch gives 2 card numbers for 1 cards"}},
      {"cardver=1,2", nullptr, {"cardver gives 2 versions"}},
      {"cardver=0x100000000", nullptr, {"for cardver"}},
      {"countword=0xFFFFFFFF", nullptr, {"for countword"}},
      {"countword=0x", nullptr, {"for countword"}},
      {"driver=1.0", nullptr, {"for driver"}},
      {"driver=1.0.4.2", nullptr, {"for driver"}},
      {"driver=1.0.-4", nullptr, {"for driver"}},
      {"clock=fast", nullptr, {"for clock"}},
      {"timescale=0", nullptr, {"for timescale"}},
      {"timescale=nan", nullptr, {"for timescale"}},
      {"timescale=1e999", nullptr, {"for timescale"}},
      {"fifo=20", nullptr, {"for fifo"}},
      {"fifo=4096", nullptr, {"for fifo"}},
      {"listctl=driver", nullptr, {"for listctl"}},
      {"encsrc=1.5:own", nullptr, {"for encsrc"}},
      {"encsrc=1.1:axis0", nullptr, {"for encsrc"}},
      {"encsrc=1.1:axis33", nullptr, {"for encsrc"}},
      {"encsrc=1.1:belt", nullptr, {"for encsrc"}},
      {"encsrc=11:own", nullptr, {"for encsrc"}},
      {"sensors=lots", nullptr, {"for sensors"}},
      {"trace=", nullptr, {"for trace"}},
      {"cards=2;cards=77;switch=2,1", [](SimConfig& c) { c.cards = 2; c.switchNumbers = {2, 1}; }, {"'77' for cards"}},
      {"cards=2;bogus;driver=x;switch=2,1", [](SimConfig& c) { c.cards = 2; c.switchNumbers = {2, 1}; },
       {"'bogus' is not key=value", "for driver"}},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(std::string("KVT6430_SIM=") + c.text);
    std::vector<std::string> warnings;
    // The list is new for each row, so its size counts this row's warnings alone.
    const SimConfig got = kvtsim::ParseConfig(c.text, &warnings);
    SimConfig want;
    // Calling an empty std::function throws, hence the test for rows that expect the defaults.
    if (c.expect) c.expect(want);
    EXPECT_TRUE(got == want);
    // Must be fatal: the loop below indexes c.warnings by the position in warnings, which is in
    // range just when the sizes agree.
    ASSERT_EQ(warnings.size(), c.warnings.size()) << Joined(warnings);
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find(c.warnings[i]), std::string::npos) << warnings[i];
      // rfind with position 0 can match at the very start only, so this checks that the warning
      // begins with the prefix.
      EXPECT_EQ(warnings[i].rfind("KVT6430_SIM: ", 0), 0u) << warnings[i];
      EXPECT_EQ(warnings[i].find('\n'), std::string::npos) << "one line each";
    }
  }
}

// Empty or blank text and "none", in either case and with blanks around it, mean no device and are
// accepted silently, unlike other words without "=", which draw a warning.
TEST(SimConfig, NoDeviceForms) {
  for (const char* text : {"", "none", "  NONE \n", " \t ", "None"}) {
    std::vector<std::string> warnings;
    EXPECT_TRUE(kvtsim::ParseConfig(text, &warnings) == NoDevice()) << "'" << text << "'";
    EXPECT_TRUE(warnings.empty()) << Joined(warnings);
  }
}

// SwitchNumberOf answers past the configured count too: with one card and no switch key, card 3
// still gets number 3. The last check makes sure the defaults pass the validation applied to other
// configurations.
TEST(SimConfig, DefaultsDescribeOneCardAtDriverVersion104) {
  const SimConfig c;
  EXPECT_TRUE(c.present);
  EXPECT_EQ(c.cards, 1);
  EXPECT_EQ(c.SwitchNumberOf(1), 1);
  EXPECT_EQ(c.SwitchNumberOf(3), 3);
  EXPECT_EQ(c.CardVersionOf(1), 0x00010000u);
  EXPECT_TRUE((c.driver == kvtsim::DriverVersion{1, 0, 4}));
  EXPECT_TRUE(kvtsim::CheckConfig(c).empty());
}

KVT_FORK_TEST(SimConfig, FileFormReadsOneKeyALineWithComments) {
  // One file mixes CRLF and LF endings, blanks around "=", an empty line and comments. Both good
  // keys must take effect, and the unknown one gives the single warning.
  kvttest::WriteFile("sim.txt", "# two cards\r\ncards=2\r\n  switch = 2,1\n\n# done\ncolour=red\n");
  std::vector<std::string> warnings;
  const SimConfig c = kvtsim::ParseConfig("@sim.txt", &warnings);
  SimConfig want;
  want.cards = 2;
  want.switchNumbers = {2, 1};
  EXPECT_TRUE(c == want);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("unknown key 'colour'"), std::string::npos);

  // Emptied before each further parse so that the counts below belong to one call.
  warnings.clear();
  // An unreadable file gives no device, not the default card, and says so in a warning.
  EXPECT_TRUE(kvtsim::ParseConfig("@missing.txt", &warnings) == NoDevice());
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("cannot read the configuration file 'missing.txt'"), std::string::npos);

  // A file naming another file is not followed. If it were, sim.txt would give two cards here
  // instead of no device.
  kvttest::WriteFile("loop.txt", "@sim.txt\n");
  warnings.clear();
  EXPECT_TRUE(kvtsim::ParseConfig("@loop.txt", &warnings) == NoDevice());
  EXPECT_EQ(warnings.size(), 1u);

  // "none" works inside a file as it does in the variable, again without a warning.
  kvttest::WriteFile("none.txt", "none\n");
  warnings.clear();
  EXPECT_TRUE(kvtsim::ParseConfig("@none.txt", &warnings) == NoDevice());
  EXPECT_TRUE(warnings.empty());

  warnings.clear();
  // A lone "@" has no file name: no device, with a warning.
  EXPECT_TRUE(kvtsim::ParseConfig("@", &warnings) == NoDevice());
  EXPECT_EQ(warnings.size(), 1u);
}

KVT_FORK_TEST(SimConfig, EnvironmentIsTheSource) {
  // Unset first, as the test may be started with the variable present. An unset variable gives the
  // same result as an empty one.
  unsetenv("KVT6430_SIM");
  std::vector<std::string> warnings;
  EXPECT_TRUE(kvtsim::ConfigFromEnvironment(&warnings) == NoDevice());
  // The final 1 lets setenv replace an existing value. The second call must see the new text, so
  // the variable has to be read on each call and not remembered from the first.
  setenv("KVT6430_SIM", "cards=3;countword=0xFF", 1);
  const SimConfig c = kvtsim::ConfigFromEnvironment(&warnings);
  EXPECT_EQ(c.cards, 3);
  EXPECT_EQ(c.countWord, 0xFFu);
  EXPECT_TRUE(warnings.empty()) << Joined(warnings);
}

// Feeds random text to the parser and checks what must hold for whatever comes out: a
// configuration with a device passes CheckConfig, and warnings stay short single lines.
TEST(SimConfig, JunkTextOnlyWarns) {
  // A fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20240611);
  // Weighted towards separators, digits and letters of real keys, so that some texts get further
  // than plain noise would. About one character in eight is drawn from all 256 byte values
  // instead, NUL included.
  const std::string alphabet = "=;,.:@#\n\r\t 0123456789xXabcdefnoecardsswitchdriverfifoaxis\x01\xFF";
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int length = static_cast<int>(random() % 60);
    for (int i = 0; i < length; ++i)
      text += (random() % 8 == 0) ? static_cast<char>(random() % 256) : alphabet[random() % alphabet.size()];
    // Leading blanks are skipped before looking for "@". The npos test comes first because blank
    // text has no such character to index.
    if (!text.empty() && text.find_first_not_of(" \t\r\n") != std::string::npos &&
        text[text.find_first_not_of(" \t\r\n")] == '@')
      continue;  // the file form reads files; not what this is about
    std::vector<std::string> warnings;
    const SimConfig c = kvtsim::ParseConfig(text, &warnings);
    // No-device results are left out; the validation is asked of configurations that would be
    // used.
    if (c.present) {
      EXPECT_TRUE(kvtsim::CheckConfig(c).empty()) << "text: " << testing::PrintToString(text) << "\n"
                                                  << Joined(kvtsim::CheckConfig(c));
    }
    for (const std::string& w : warnings) {
      EXPECT_EQ(w.find('\n'), std::string::npos) << testing::PrintToString(text);
      // Texts have at most 59 characters, so the limit leaves room for a warning that quotes its
      // input.
      EXPECT_LT(w.size(), 300u);
    }
  }
}

// Each row spoils one field of the defaults, so exactly one problem must be reported and it must
// name that field or value. The list {1, 2} has too many numbers for one card, while {0} has the
// right length but a number out of range.
TEST(SimConfig, CheckConfigNamesEveryProblem) {
  const std::vector<std::pair<std::function<void(SimConfig&)>, const char*>> cases = {
      {[](SimConfig& c) { c.cards = 9; }, "cards"},
      {[](SimConfig& c) { c.cards = -1; }, "cards"},
      {[](SimConfig& c) { c.switchNumbers = {1, 2}; }, "switchNumbers"},
      {[](SimConfig& c) { c.switchNumbers = {0}; }, "switch number 0"},
      {[](SimConfig& c) { c.countWord = 0xFFFFFFFF; }, "countWord"},
      {[](SimConfig& c) { c.cardVersion = {1, 2}; }, "cardVersion"},
      {[](SimConfig& c) { c.timescale = 0; }, "timescale"},
      {[](SimConfig& c) { c.fifoWords = 5; }, "fifoWords"},
      {[](SimConfig& c) { c.encoderSources = {{1, 5, kvtsim::EncoderSourceKind::Own, 0}}; }, "channel 5"},
      {[](SimConfig& c) { c.encoderSources = {{1, 1, kvtsim::EncoderSourceKind::Axis, 40}}; }, "axis 40"},
  };
  for (const auto& [change, text] : cases) {
    SimConfig c;
    change(c);
    const auto problems = kvtsim::CheckConfig(c);
    // Fatal, because problems[0] is read next.
    ASSERT_EQ(problems.size(), 1u) << text << "\n" << Joined(problems);
    EXPECT_NE(problems[0].find(text), std::string::npos) << problems[0];
  }
}

}  // namespace
