// Reading KVT6430_SIM: "none", "@file" or key=value pairs; every problem is one warning line.
#include "kvtsim/config.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <algorithm>

namespace kvtsim {

namespace {

constexpr const char* kVariable = "KVT6430_SIM";
constexpr size_t kMaxFileBytes = 1 << 20;  // a configuration file is a few lines
constexpr size_t kMaxQuoted = 40;          // characters of a bad entry shown in a warning
// The highest axis an axisN encoder source may name: one axis per channel of a full set of cards,
// numbered from 1.
constexpr int kMaxLogicalAxis = kMaxCards * kChannelsPerCard;
constexpr uint32_t kRefusedCountWord = 0xFFFFFFFF;  // reads as a failed request

// Returns a view into the caller's text, so the text must outlive the result. Carriage returns
// count as space, which lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // The cast to unsigned char is needed because tolower is undefined for negative char values,
  // which bytes above 127 can be.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Text safe to print in a warning: short, printable.
std::string Quote(std::string_view s) {
  std::string out;
  // Line breaks and other control bytes become '?', which keeps a warning on one line whatever the
  // entry held.
  for (char c : s.substr(0, kMaxQuoted)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (s.size() > kMaxQuoted) out += "...";
  return "'" + out + "'";
}

// Accepts decimal or 0x hexadecimal with space around it, up to and including max. The output is
// written only on success. Signs are refused, since from_chars takes none for an unsigned type.
bool ParseUnsigned(std::string_view s, uint64_t max, uint64_t* out) {
  s = Trim(s);
  int base = 10;
  // The size test leaves a bare "0x" in base 10, where parsing stops at the x and the text is
  // refused.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return false;
  uint64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // The end test refuses trailing characters, as in "12ab", and the error code catches values too
  // large for 64 bits.
  if (ec != std::errc() || end != s.data() + s.size() || v > max) return false;
  *out = v;
  return true;
}

// Gives one part more than there are separators, empty ones included: "1,,2" yields "1", "" and
// "2", and empty text yields one empty part. The parts are views into s.
std::vector<std::string_view> Split(std::string_view s, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = s.find(separator, start);
    parts.push_back(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

bool ParseNumberList(std::string_view s, uint64_t min, uint64_t max, std::vector<uint64_t>* out) {
  out->clear();
  for (std::string_view part : Split(s, ',')) {
    uint64_t v = 0;
    // An empty part does not parse, so a doubled or trailing comma refuses the whole list. The
    // output may then hold the earlier numbers, which is why the key parsers pass a local vector.
    if (!ParseUnsigned(part, max, &v) || v < min) return false;
    out->push_back(v);
  }
  return !out->empty();
}

// Splits at the first colon and the first dot: "1.2:axis5" becomes card 1, channel 2, kind Axis,
// axis 5. The output is untouched unless the whole entry is good.
bool ParseEncoderSource(std::string_view s, EncoderSource* out) {
  const size_t colon = s.find(':');
  const size_t dot = s.find('.');
  // The dot must come before the colon, otherwise the channel length computed below would wrap
  // around.
  if (colon == std::string_view::npos || dot == std::string_view::npos || dot > colon) return false;
  uint64_t card = 0, channel = 0;
  if (!ParseUnsigned(s.substr(0, dot), kMaxCards, &card) || card < 1) return false;
  if (!ParseUnsigned(s.substr(dot + 1, colon - dot - 1), kChannelsPerCard, &channel) || channel < 1) return false;
  const std::string source = Lower(Trim(s.substr(colon + 1)));
  EncoderSource e;
  e.card = static_cast<int>(card);
  e.channel = static_cast<int>(channel);
  if (source == "own") {
    e.kind = EncoderSourceKind::Own;
  } else if (source == "none") {
    e.kind = EncoderSourceKind::None;
  } else if (source == "ext") {
    e.kind = EncoderSourceKind::Ext;
  } else if (source.rfind("axis", 0) == 0) {
    uint64_t axis = 0;
    if (!ParseUnsigned(std::string_view(source).substr(4), kMaxLogicalAxis, &axis) || axis < 1) return false;
    e.kind = EncoderSourceKind::Axis;
    e.axis = static_cast<int>(axis);
  } else {
    return false;
  }
  *out = e;
  return true;
}

// The finite test matters because from_chars reads "inf" and "nan" as valid numbers.
bool ValidTimescale(double t) { return std::isfinite(t) && t > 0 && t <= kMaxTimescale; }

// One key: parses the value into the configuration, or tells what was expected.
using KeyParser = std::function<bool(std::string_view value, SimConfig& c)>;

struct KeyRule {
  const char* key;
  const char* expected;
  KeyParser parse;
};

// The table is built on the first call and shared afterwards. Keys must be written in lower case
// here, because ParseKeys lowers the user's key before comparing. The expected text is shown to
// the user in the warning, so it has to change together with the limits in its parser.
const std::vector<KeyRule>& KeyRules() {
  static const std::vector<KeyRule> rules = {
      {"cards", "a card count 0..8",
       [](std::string_view v, SimConfig& c) {
         uint64_t n = 0;
         if (!ParseUnsigned(v, kMaxCards, &n)) return false;
         c.cards = static_cast<int>(n);
         return true;
       }},
      {"switch", "card numbers 1..8, separated by commas",
       [](std::string_view v, SimConfig& c) {
         std::vector<uint64_t> n;
         if (!ParseNumberList(v, 1, kMaxCards, &n)) return false;
         c.switchNumbers.assign(n.begin(), n.end());
         return true;
       }},
      {"countword", "a number 0..0xFFFFFFFE (0xFFFFFFFF cannot be told from a failed request)",
       [](std::string_view v, SimConfig& c) {
         uint64_t n = 0;
         if (!ParseUnsigned(v, kRefusedCountWord - 1, &n)) return false;
         c.countWord = static_cast<uint32_t>(n);
         return true;
       }},
      {"driver", "a version major.minor.build",
       [](std::string_view v, SimConfig& c) {
         const auto parts = Split(v, '.');
         uint64_t n[3];
         // Checked before the loop, which indexes exactly three parts.
         if (parts.size() != 3) return false;
         for (int i = 0; i < 3; ++i)
           if (!ParseUnsigned(parts[static_cast<size_t>(i)], UINT32_MAX, &n[i])) return false;
         c.driver = {static_cast<uint32_t>(n[0]), static_cast<uint32_t>(n[1]), static_cast<uint32_t>(n[2])};
         return true;
       }},
      {"cardver", "version register values, one per card, separated by commas",
       [](std::string_view v, SimConfig& c) {
         std::vector<uint64_t> n;
         if (!ParseNumberList(v, 0, UINT32_MAX, &n)) return false;
         c.cardVersion.assign(n.begin(), n.end());
         return true;
       }},
      {"clock", "real or virtual",
       [](std::string_view v, SimConfig& c) {
         const std::string w = Lower(Trim(v));
         if (w == "real") c.clock = ClockMode::Real;
         else if (w == "virtual") c.clock = ClockMode::Virtual;
         else return false;
         return true;
       }},
      {"timescale", "a number above 0, at most 1000",
       [](std::string_view v, SimConfig& c) {
         v = Trim(v);
         double t = 0;
         const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), t);
         if (ec != std::errc() || end != v.data() + v.size() || !ValidTimescale(t)) return false;
         c.timescale = t;
         return true;
       }},
      {"fifo", "a FIFO size in words, 21..4095",
       [](std::string_view v, SimConfig& c) {
         uint64_t n = 0;
         if (!ParseUnsigned(v, kMaxFifoWords, &n) || n < kMinFifoWords) return false;
         c.fifoWords = static_cast<uint32_t>(n);
         return true;
       }},
      {"listctl", "host (the only list-control mode there is so far)",
       [](std::string_view v, SimConfig& c) {
         if (Lower(Trim(v)) != "host") return false;
         c.listControl = ListControlMode::Host;
         return true;
       }},
      {"encsrc", "card.channel:source entries (source own, none, ext or axisN), separated by commas",
       [](std::string_view v, SimConfig& c) {
         std::vector<EncoderSource> sources;
         for (std::string_view part : Split(v, ',')) {
           EncoderSource e;
           if (!ParseEncoderSource(Trim(part), &e)) return false;
           sources.push_back(e);
         }
         // Replaces the whole list, so a second encsrc key does not add to the first.
         c.encoderSources = std::move(sources);
         return true;
       }},
      {"sensors", "none or demo",
       [](std::string_view v, SimConfig& c) {
         const std::string w = Lower(Trim(v));
         if (w == "none") c.sensors = SensorPreset::None;
         else if (w == "demo") c.sensors = SensorPreset::Demo;
         else return false;
         return true;
       }},
      {"trace", "a file name",
       [](std::string_view v, SimConfig& c) {
         v = Trim(v);
         if (v.empty()) return false;
         c.tracePath = std::string(v);
         return true;
       }},
  };
  return rules;
}

// A null list means the caller does not want warnings, and the text is dropped.
void Warn(std::vector<std::string>* warnings, const std::string& text) {
  if (warnings) warnings->push_back(std::string(kVariable) + ": " + text);
}

bool IsNoDevice(std::string_view text) {
  text = Trim(text);
  return text.empty() || Lower(text) == "none";
}

// Reads lines, then entries separated by semicolons within each line, so an environment value and
// a multi-line file go through the same path. A bad entry costs only itself: it is warned about
// and the rest still applies.
SimConfig ParseKeys(std::string_view text, std::vector<std::string>* warnings) {
  SimConfig c;
  bool gaveSwitch = false, gaveVersions = false;
  for (std::string_view line : Split(text, '\n')) {
    // Only a '#' that opens a line makes a comment, and it hides the whole line, semicolons
    // included. In "cards=1;#x" the second entry is warned about as not key=value.
    if (Trim(line).rfind('#', 0) == 0) continue;  // a comment line of a configuration file
    for (std::string_view entry : Split(line, ';')) {
      entry = Trim(entry);
      if (entry.empty()) continue;
      // The first '=' divides key from value, so a trace file name may itself contain '='. It
      // cannot contain a semicolon, which has already ended the entry.
      const size_t eq = entry.find('=');
      if (eq == std::string_view::npos) {
        Warn(warnings, Quote(entry) + " is not key=value (ignored)");
        continue;
      }
      const std::string key = Lower(Trim(entry.substr(0, eq)));
      const std::string_view value = Trim(entry.substr(eq + 1));
      const KeyRule* rule = nullptr;
      for (const KeyRule& r : KeyRules())
        if (key == r.key) rule = &r;
      if (!rule) {
        Warn(warnings, "unknown key " + Quote(key) + " (ignored)");
        continue;
      }
      SimConfig parsed = c;  // the key is applied only when its whole value is good
      if (!rule->parse(value, parsed)) {
        Warn(warnings, "bad value " + Quote(value) + " for " + rule->key + ": expected " + rule->expected +
                           " (key ignored)");
        continue;
      }
      // Entries apply in order, so the last good value of a repeated key wins:
      // "timescale=2;timescale=x" warns and stays at 2.
      c = std::move(parsed);
      gaveSwitch |= key == "switch";
      gaveVersions |= key == "cardver";
    }
  }
  // Lists that belong to the cards must not name more cards than there are.
  if (gaveSwitch && c.switchNumbers.size() > static_cast<size_t>(c.cards)) {
    Warn(warnings, "switch gives " + std::to_string(c.switchNumbers.size()) + " card numbers for " +
                       std::to_string(c.cards) + " cards (key ignored)");
    c.switchNumbers.clear();
  }
  if (gaveVersions && c.cardVersion.size() > static_cast<size_t>(c.cards)) {
    Warn(warnings, "cardver gives " + std::to_string(c.cardVersion.size()) + " versions for " +
                       std::to_string(c.cards) + " cards (key ignored)");
    c.cardVersion.clear();
  }
  return c;
}

// Reads at most kMaxFileBytes; whatever lies beyond is not seen.
bool ReadSmallFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  text->assign(kMaxFileBytes, '\0');
  in.read(text->data(), static_cast<std::streamsize>(kMaxFileBytes));
  text->resize(static_cast<size_t>(in.gcount()));
  // A file shorter than the buffer ends the read with the end and fail bits set, which is the
  // normal case. Only the bad bit, a real read error, counts as failure.
  return !in.bad();
}

}  // namespace

// Devices count from 1. With the list {3, 5}, device 2 gives 5, while device 3 is past the end and
// gives its own number, 3.
int SimConfig::SwitchNumberOf(int device) const {
  if (device >= 1 && static_cast<size_t>(device) <= switchNumbers.size())
    return switchNumbers[static_cast<size_t>(device - 1)];
  return device;
}

uint32_t SimConfig::CardVersionOf(int device) const {
  if (device >= 1 && static_cast<size_t>(device) <= cardVersion.size())
    return cardVersion[static_cast<size_t>(device - 1)];
  return kDefaultCardVersion;
}

// Decides between no device, a file and direct keys. A bad key is merely ignored, but a file that
// cannot be used gives no device at all, so a mistyped path does not start a simulation with
// default settings.
SimConfig ParseConfig(std::string_view text, std::vector<std::string>* warnings) {
  SimConfig none;
  none.present = false;
  if (IsNoDevice(text)) return none;
  text = Trim(text);
  // Reading the first character is allowed because IsNoDevice has already taken blank text; the
  // same holds for the file contents below.
  if (text.front() != '@') return ParseKeys(text, warnings);
  const std::string path(Trim(text.substr(1)));
  std::string contents;
  if (path.empty() || !ReadSmallFile(path, &contents)) {
    Warn(warnings, "cannot read the configuration file " + Quote(path) + " (no device)");
    return none;
  }
  if (IsNoDevice(contents)) return none;
  // One level of indirection only, which also rules out files that name each other in a circle.
  if (Trim(contents).front() == '@') {
    Warn(warnings, "the configuration file " + Quote(path) + " names another file (no device)");
    return none;
  }
  return ParseKeys(contents, warnings);
}

SimConfig ConfigFromEnvironment(std::vector<std::string>* warnings) {
  const char* value = std::getenv(kVariable);
  // An unset variable means no device, without a warning. It is tested here because a string_view
  // must not be built from a null pointer.
  if (!value) {
    SimConfig none;
    none.present = false;
    return none;
  }
  return ParseConfig(value, warnings);
}

// Applies the limits of the key parsers to a finished structure, however it was filled. It gathers
// every problem instead of stopping at the first, and an empty result means none was found.
std::vector<std::string> CheckConfig(const SimConfig& c) {
  std::vector<std::string> problems;
  if (c.cards < 0 || c.cards > kMaxCards) problems.push_back("cards must be 0..8");
  // A negative card count is raised to 0 first; converted directly to size_t it would become huge
  // and no list would seem too long.
  if (c.switchNumbers.size() > static_cast<size_t>(std::max(c.cards, 0)))
    problems.push_back("switchNumbers names more cards than there are");
  for (int n : c.switchNumbers)
    if (n < 1 || n > kMaxCards) problems.push_back("switch number " + std::to_string(n) + " outside 1..8");
  // An unset count word passes; only an explicit value is compared.
  if (c.countWord && *c.countWord == kRefusedCountWord)
    problems.push_back("countWord 0xFFFFFFFF cannot be told from a failed request");
  if (c.cardVersion.size() > static_cast<size_t>(std::max(c.cards, 0)))
    problems.push_back("cardVersion names more cards than there are");
  if (!ValidTimescale(c.timescale)) problems.push_back("timescale must be above 0 and at most 1000");
  if (c.fifoWords < kMinFifoWords || c.fifoWords > kMaxFifoWords) problems.push_back("fifoWords must be 21..4095");
  for (const EncoderSource& e : c.encoderSources) {
    if (e.card < 1 || e.card > kMaxCards || e.channel < 1 || e.channel > kChannelsPerCard)
      problems.push_back("encoder source for card " + std::to_string(e.card) + " channel " +
                         std::to_string(e.channel) + " names no channel");
    // The axis number is checked only for kind Axis, since the parser fills it for no other
    // source.
    if (e.kind == EncoderSourceKind::Axis && (e.axis < 1 || e.axis > kMaxLogicalAxis))
      problems.push_back("encoder source axis " + std::to_string(e.axis) + " outside 1..32");
  }
  return problems;
}

}  // namespace kvtsim
