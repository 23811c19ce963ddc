// The error recorder: repeat collapsing, the ring and its indexes, the error-record file's bytes,
// the output modes, failures to save, and recording from several threads.
#include "card/error_recorder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "card/error_record.h"
#include "kvt_codes.h"
#include "support/forked_test.h"

namespace {

namespace fs = std::filesystem;

// The time stays at its default, since the recorder stamps a record when it stores it.
ErrorRecord Rec(int32_t code, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0, int32_t p4 = 0) {
  ErrorRecord r;
  r.code = code;
  r.params[0] = p1;
  r.params[1] = p2;
  r.params[2] = p3;
  r.params[3] = p4;
  return r;
}

// The stamp read as UTC, so the file's text does not depend on the machine's time zone.
platform::LocalTime Utc(int32_t stamp) {
  // gmtime_r needs a pointer to a time_t, so the 32-bit stamp is widened into a local first.
  const std::time_t t = stamp;
  std::tm tm{};
  gmtime_r(&t, &tm);
  // tm counts years from 1900 and months from 0.
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

// A recorder with a ring of its own and a clock that steps one second per record.
struct RingRecorder {
  // The time source captures this object, so it has to stay where it was built. The clock steps
  // before it is read: the first record is stamped 1001.
  RingRecorder() {
    recorder.SetBuffer(ring.data(), static_cast<unsigned>(ring.size()));
    recorder.SetTimeSource({[this] { return ++clock; }, Utc});
  }
  // The vector owns the ring's memory, so the recorder gives the pointer back before the members
  // are destroyed.
  ~RingRecorder() { recorder.ReleaseBuffer(); }
  std::vector<ErrorRecord> ring = std::vector<ErrorRecord>(kErrorRingCapacity);
  std::atomic<int32_t> clock{1000};
  CErrorRecorder recorder;
};

// Puts every field into one string, so whole records can be compared in one check and a failure
// prints both.
std::string Describe(const ErrorRecord& r) {
  return "{time " + std::to_string(r.time) + ", code " + std::to_string(r.code) + ", " +
         std::to_string(r.params[0]) + " " + std::to_string(r.params[1]) + " " + std::to_string(r.params[2]) +
         " " + std::to_string(r.params[3]) + "}";
}

// Splits after each newline and keeps it, so callers can check the line ending too. Text after the
// last newline becomes a line of its own: "a\nb" gives "a\n" and "b", and a file that was cut
// short still shows its tail.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end + 1 - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// The first two records share a code but come from different commands, and still collapse: the
// code alone decides. The second replaces the first in place, with parameters 6 and 2 and stamp
// 1002. The third has a new code and takes the next slot with stamp 1003.
TEST(ErrorRecorder, RepeatsOfOneCodeKeepOneRecordWithTheLatestParameters) {
  RingRecorder r;
  EXPECT_EQ(r.recorder.Record(CON_PMOVE, Rec(ERR_AXIS, 5, 1)), 0);
  EXPECT_EQ(r.recorder.Record(SET_PROFILE, Rec(ERR_AXIS, 6, 2)), 0);
  EXPECT_EQ(r.recorder.Record(CON_PMOVE, Rec(ERR_PROFILE, 7)), 0);
  EXPECT_EQ(r.recorder.StoredCount(), 2);
  EXPECT_EQ(r.recorder.Head(), 2u);
  ErrorRecord out;
  ASSERT_EQ(r.recorder.GetError(1, &out), 0);
  EXPECT_EQ(out.code, ERR_PROFILE);
  EXPECT_EQ(out.time, 1003);
  ASSERT_EQ(r.recorder.GetError(2, &out), 0);
  EXPECT_EQ(out.code, ERR_AXIS);
  EXPECT_EQ(out.params[0], 6);
  EXPECT_EQ(out.params[1], 2);
  EXPECT_EQ(out.time, 1002);
  EXPECT_EQ(r.recorder.GetError(3, &out), -1);
  EXPECT_EQ(r.recorder.LastCode(), ERR_PROFILE);
}

// All 300 records land in one slot, which ends with the parameter of the last, 299. The repeat
// count saturates at 255 instead of wrapping, and starts again at 1 when another code arrives.
TEST(ErrorRecorder, ARunNeverFillsTheRingAndItsCountStopsAt255) {
  RingRecorder r;
  for (int i = 0; i < 300; ++i) r.recorder.Record(CON_VMOVE, Rec(ERR_AXIS_BUSY, i));
  EXPECT_EQ(r.recorder.StoredCount(), 1);
  EXPECT_EQ(r.recorder.Head(), 1u);
  EXPECT_EQ(r.recorder.RepeatCount(), 255);
  ErrorRecord out;
  ASSERT_EQ(r.recorder.GetError(1, &out), 0);
  EXPECT_EQ(out.params[0], 299);
  r.recorder.Record(CON_VMOVE, Rec(ERR_AXIS, 1));
  EXPECT_EQ(r.recorder.RepeatCount(), 1);
  EXPECT_EQ(r.recorder.StoredCount(), 2);
}

TEST(ErrorRecorder, WithoutARingNothingIsStoredOrTouched) {
  CErrorRecorder recorder;
  EXPECT_EQ(recorder.Capacity(), 0u);
  EXPECT_EQ(recorder.OutputMode(), ERRLOG_WINDOW);
  // Recording without a ring is not an error: it returns 0 and leaves the counters and the last
  // code alone.
  EXPECT_EQ(recorder.Record(CON_PMOVE, Rec(ERR_NOT_READY)), 0);
  EXPECT_EQ(recorder.StoredCount(), 0);
  EXPECT_EQ(recorder.LastCode(), 0);
  ErrorRecord out = Rec(99, 99, 99, 99, 99);
  EXPECT_EQ(recorder.GetError(1, &out), -1);
  // The two readers differ when nothing is stored. GetError refuses with -1, while GetLatestError
  // succeeds and overwrites the caller's record with a blank one.
  EXPECT_EQ(recorder.GetLatestError(&out), 0);
  EXPECT_EQ(Describe(out), Describe(ErrorRecord{}));
  // Both calls have to return without touching a ring that is not there.
  recorder.Reset();
  recorder.ClearRecords();

  // A ring given back is no longer written.
  std::vector<ErrorRecord> ring(kErrorRingCapacity);
  recorder.SetBuffer(ring.data(), kErrorRingCapacity);
  recorder.Record(CON_PMOVE, Rec(ERR_AXIS, 1));
  EXPECT_EQ(recorder.ReleaseBuffer(), ring.data());
  // The returned ring is filled with a marker, so a write through a stale pointer by the record or
  // the reset below would show in some slot.
  for (auto& slot : ring) slot = Rec(77, 77);
  recorder.Record(CON_PMOVE, Rec(ERR_PROFILE, 2));
  recorder.Reset();
  for (const auto& slot : ring) ASSERT_EQ(Describe(slot), Describe(Rec(77, 77)));
  EXPECT_EQ(recorder.GetError(1, &out), -1);
}

TEST(ErrorRecorder, RingWrapsAroundAndIndexesCountBackFromTheNewest) {
  // The counts lie on both sides of one and two full turns of the 100-slot ring, where a wrong
  // wrap would show.
  for (const int count : {1, 2, 99, 100, 101, 199, 200, 250}) {
    RingRecorder r;
    // Distinct codes, so no record collapses; record i has code i and parameter -i.
    for (int i = 1; i <= count; ++i) r.recorder.Record(GET_ABS_POS, Rec(i, -i));
    EXPECT_EQ(r.recorder.StoredCount(), count);
    // The stored count keeps growing past the capacity while the head wraps: after 250 records the
    // count is 250 and the head is 50.
    EXPECT_EQ(r.recorder.Head(), static_cast<unsigned>(count) % kErrorRingCapacity) << count;
    ErrorRecord out;
    for (int index = 1; index < static_cast<int>(kErrorRingCapacity); ++index) {
      if (index > count) {
        EXPECT_EQ(r.recorder.GetError(index, &out), -1) << count << " records, index " << index;
        continue;
      }
      ASSERT_EQ(r.recorder.GetError(index, &out), 0) << count << " records, index " << index;
      // With 250 records, index 1 gives code 250 and index 99 gives code 152.
      EXPECT_EQ(out.code, count - index + 1) << count << " records, index " << index;
      EXPECT_EQ(out.params[0], -(count - index + 1)) << count << " records, index " << index;
    }
    // The ring's last place is not reachable by index, as get_err never asks for it.
    EXPECT_EQ(r.recorder.GetError(static_cast<int>(kErrorRingCapacity), &out), -1) << count;
    // The newest record is also reachable without an index, even where the head has just wrapped
    // to 0.
    ASSERT_EQ(r.recorder.GetLatestError(&out), 0);
    EXPECT_EQ(out.code, count) << count;
  }
}

// The head names the next slot to write. At 0 the newest record is therefore in slot 99, and
// reading or replacing it has to step back across the start of the ring.
TEST(ErrorRecorder, AfterExactlyOneHundredRecordsTheNewestIsInTheLastSlot) {
  RingRecorder r;
  for (int i = 1; i <= 100; ++i) r.recorder.Record(GET_ABS_POS, Rec(i));
  EXPECT_EQ(r.recorder.Head(), 0u);
  EXPECT_EQ(r.ring[99].code, 100);
  EXPECT_EQ(r.ring[98].code, 99);
  ErrorRecord out;
  r.recorder.GetError(1, &out);
  EXPECT_EQ(out.code, 100);
  r.recorder.GetError(2, &out);
  EXPECT_EQ(out.code, 99);
  // A repeat at head 0 replaces slot 99 and leaves head at 0.
  r.recorder.Record(GET_ABS_POS, Rec(100, 5));
  EXPECT_EQ(r.recorder.Head(), 0u);
  EXPECT_EQ(r.ring[99].params[0], 5);
}

TEST(ErrorRecorder, IndexesOutsideTheStoredRecordsAreRefused) {
  RingRecorder r;
  r.recorder.Record(CON_PMOVE, Rec(ERR_AXIS));
  r.recorder.Record(CON_PMOVE, Rec(ERR_PROFILE));
  // Two records are stored, so 3 and 99 are refused for lack of a record, and the others for lying
  // outside the range. INT_MIN and INT_MAX would expose index arithmetic done before the check.
  for (const int index : {0, -1, INT_MIN, 3, 99, 100, 101, INT_MAX}) {
    ErrorRecord out = Rec(42, 42);
    EXPECT_EQ(r.recorder.GetError(index, &out), -1) << "index " << index;
    // A refused read leaves the caller's record as it was.
    EXPECT_EQ(out.code, 42) << "index " << index;
  }
  EXPECT_EQ(r.recorder.GetError(1, nullptr), -1);
  EXPECT_EQ(r.recorder.GetLatestError(nullptr), -1);
}

TEST(ErrorRecorder, ResetEmptiesTheRing) {
  RingRecorder r;
  // 150 records wrap the ring and leave the head at 50, so the reset has to clear old slots as
  // well as the counters.
  for (int i = 1; i <= 150; ++i) r.recorder.Record(CON_PMOVE, Rec(i));
  r.recorder.Reset();
  ErrorRecord out = Rec(1, 1);
  EXPECT_EQ(r.recorder.GetLatestError(&out), 0);
  // The record was filled beforehand, so this shows that GetLatestError stored a blank one and did
  // not merely return 0.
  EXPECT_EQ(Describe(out), Describe(ErrorRecord{}));
  EXPECT_EQ(r.recorder.GetError(1, &out), -1);
  EXPECT_EQ(r.recorder.StoredCount(), 0);
  EXPECT_EQ(r.recorder.Head(), 0u);
  // The code recorded last before the reset is a new record afterwards.
  r.recorder.Record(CON_PMOVE, Rec(150));
  // Had the last code survived the reset, this record would have been taken for a repeat and the
  // count would still be 0.
  EXPECT_EQ(r.recorder.StoredCount(), 1);
  ASSERT_EQ(r.recorder.GetError(1, &out), 0);
  EXPECT_EQ(out.code, 150);
}

// Several records, one collapsed repeat, then a save under an unnamed code.
KVT_FORK_TEST(ErrorRecordFile, HoldsTheRecordsOldestFirstInTheExactLineFormat) {
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  EXPECT_EQ(recorder.FilePath(), platform::GetCurrentDirectory() + "/KVT6430ErrRecord.txt");
  EXPECT_EQ(recorder.OutputMode(), ERRLOG_FILE);
  // One stamp for each of the five Record calls in this test; a sixth call would read past the
  // end. The collapsed repeat takes a stamp too, so the first line shows 1: 1: 1 from the second
  // stamp and not 0: 0: 0 from the first.
  const int32_t stamps[] = {1767225600, 1767229261, 1775000000, 1789999999, 1800000000};
  int next = 0;
  recorder.SetTimeSource({[&] { return stamps[next++]; }, Utc});
  recorder.Record(CON_PMOVE, Rec(ERR_AXIS, 5));
  recorder.Record(CON_PMOVE, Rec(ERR_AXIS, 6, 1));
  recorder.Record(SET_PROFILE, Rec(ERR_PROFILE, -1, INT_MAX, INT_MIN, 0));
  recorder.Record(SUDDEN_STOP, Rec(ERR_CARD, 9));
  // A save rewrites the whole file and puts the command of the latest call on every line, so even
  // the records raised by CON_PMOVE and SET_PROFILE are listed under SUDDEN_STOP.
  EXPECT_EQ(kvttest::ReadFile("KVT6430ErrRecord.txt"),
            "2026- 1- 1   1: 1: 1,               SUDDEN_STOP, 0x 2000001,        6,        1,        0,        0\r\r\n"
            "2026- 3-31  23:33:20,               SUDDEN_STOP, 0x 2000002,       -1, 2147483647, -2147483648,        0\r\r\n"
            "2026- 9-21  14:13:19,               SUDDEN_STOP, 0x 2000005,        9,        0,        0,        0\r\r\n");
  recorder.Record(ERRKEY_DEVICE_REQUEST, Rec(ERR_DEVICE));
  // This key has no name, so it is written in hexadecimal, again on the older lines as well.
  EXPECT_EQ(kvttest::ReadFile("KVT6430ErrRecord.txt"),
            "2026- 1- 1   1: 1: 1,                 0x100270c, 0x 2000001,        6,        1,        0,        0\r\r\n"
            "2026- 3-31  23:33:20,                 0x100270c, 0x 2000002,       -1, 2147483647, -2147483648,        0\r\r\n"
            "2026- 9-21  14:13:19,                 0x100270c, 0x 2000005,        9,        0,        0,        0\r\r\n"
            "2027- 1-15   8: 0: 0,                 0x100270c, 0x       6,        0,        0,        0,        0\r\r\n");
  // The temporary file is gone after every save.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted before the comparison.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"KVT6430CFG.txt", "KVT6430ErrRecord.txt"}));
  // The ring made by the set-up is an array from new, and whoever releases it has to delete it.
  delete[] recorder.ReleaseBuffer();
}

// The system clock and time zone, when no time source is installed.
KVT_FORK_TEST(ErrorRecordFile, SystemTimeIsShownInLocalTime) {
  // The zone has to be in force before the record is saved, because the expected text below is
  // built with Utc.
  setenv("TZ", "UTC", 1);
  tzset();
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  // The clock is read before and after the call, and the stamp has to lie between the two
  // readings.
  const std::time_t before = std::time(nullptr);
  recorder.Record(CHECK_DONE, Rec(ERR_AXIS, 17));
  ErrorRecord out;
  ASSERT_EQ(recorder.GetError(1, &out), 0);
  EXPECT_GE(out.time, before);
  EXPECT_LE(out.time, std::time(nullptr));
  // The expected line uses the stamp that was stored, so a second passing during the test does not
  // matter.
  const platform::LocalTime t = Utc(out.time);
  char expected[128];
  std::snprintf(expected, sizeof expected, "%4d-%2d-%2d  %2d:%2d:%2d, %25s, 0x%8x, %8d, %8d, %8d, %8d\r\r\n", t.year,
                t.month, t.day, t.hour, t.minute, t.second, "CHECK_DONE", ERR_AXIS, 17, 0, 0, 0);
  EXPECT_EQ(kvttest::ReadFile("KVT6430ErrRecord.txt"), expected);
  delete[] recorder.ReleaseBuffer();
}

KVT_FORK_TEST(ErrorRecordFile, HoldsTheLatestHundredRecords) {
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  int32_t clock = 1767225600;
  recorder.SetTimeSource({[&] { return clock++; }, Utc});
  // 101 records of alternating codes; parameter 1 numbers them.
  for (int i = 1; i <= 101; ++i) recorder.Record(DECEL_STOP, Rec(i % 2 ? ERR_AXIS : ERR_PROFILE, i));
  // The count runs on to 101 although the ring, and so the file, holds 100.
  EXPECT_EQ(recorder.StoredCount(), 101);
  const std::vector<std::string> lines = Lines(kvttest::ReadFile("KVT6430ErrRecord.txt"));
  ASSERT_EQ(lines.size(), 100u);
  for (size_t i = 0; i < lines.size(); ++i) {
    const int number = static_cast<int>(i) + 2;  // the first record is gone
    char middle[64];
    std::snprintf(middle, sizeof middle, ", 0x%8x, %8d,", number % 2 ? ERR_AXIS : ERR_PROFILE, number);
    EXPECT_NE(lines[i].find(middle), std::string::npos) << "line " << i << ": " << lines[i];
    EXPECT_NE(lines[i].find("DECEL_STOP"), std::string::npos) << lines[i];
    ASSERT_GE(lines[i].size(), 3u);
    EXPECT_EQ(lines[i].substr(lines[i].size() - 3), "\r\r\n") << "line " << i;
    // The first carriage return of the line is the one in its ending, so none is hidden among the
    // fields.
    EXPECT_EQ(lines[i].find('\r'), lines[i].size() - 3) << "line " << i;
  }
  delete[] recorder.ReleaseBuffer();
}

KVT_FORK_TEST(ErrorRecordFile, ErrSaveToFileZeroWritesNothing) {
  // The setting is read during the set-up, so the file has to exist before that call.
  kvttest::WriteFile("KVT6430CFG.txt", "[ErrSaveToFile]=0\n");
  CErrorRecorder recorder;
  EXPECT_EQ(recorder.SaveToFile(), 0);
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  recorder.Record(CON_PMOVE, Rec(ERR_AXIS, 1));
  recorder.Record(CON_PMOVE, Rec(ERR_PROFILE, 2));
  // With saving switched off, even a direct call to write the file counts as success and creates
  // nothing.
  EXPECT_EQ(recorder.WriteFile(SUDDEN_STOP), 0);
  EXPECT_FALSE(fs::exists("KVT6430ErrRecord.txt"));
  ErrorRecord out;
  // The switch affects the file alone; the ring keeps both records.
  ASSERT_EQ(recorder.GetError(2, &out), 0);
  EXPECT_EQ(out.code, ERR_AXIS);
  delete[] recorder.ReleaseBuffer();
}

KVT_FORK_TEST(ErrorRecordFile, StoreModeSavesEverySaveIntervalTicks) {
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  recorder.SetTimeSource({[] { return 1767225600; }, Utc});
  EXPECT_EQ(recorder.Tick(), -1);  // ERRLOG_FILE mode: ticks do nothing
  // In this mode a record goes to the ring and the file is left to the ticks.
  recorder.SetOutputMode(ERRLOG_STORE);
  recorder.Record(CON_PMOVE, Rec(ERR_AXIS, 1));
  EXPECT_FALSE(fs::exists("KVT6430ErrRecord.txt"));
  // The loop stops one tick short of the interval, so the next tick is the one that has to save.
  for (int i = 1; i < kErrorSaveInterval; ++i) ASSERT_EQ(recorder.Tick(), 0);
  EXPECT_FALSE(fs::exists("KVT6430ErrRecord.txt"));
  EXPECT_EQ(recorder.Tick(), 0);
  // A save made by a tick belongs to no command, so the key column shows 0x0.
  EXPECT_EQ(kvttest::ReadFile("KVT6430ErrRecord.txt"),
            "2026- 1- 1   0: 0: 0,                       0x0, 0x 2000001,        1,        0,        0,        0\r\r\n");
  recorder.SetOutputMode(ERRLOG_WINDOW);
  EXPECT_EQ(recorder.Tick(), -1);
  delete[] recorder.ReleaseBuffer();
}

KVT_FORK_TEST(ErrorRecordFile, AFailedSaveKeepsTheRingAndTheOldFile) {
  CErrorRecorder recorder;
  // The directory exists during the set-up and is removed afterwards, so the path is accepted and
  // every later save under it fails.
  const std::string gone = platform::GetCurrentDirectory() + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0755), 0);
  ASSERT_EQ(SetupErrorRecord(recorder, gone), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  // A failed save does not make Record fail, since the record is already in the ring. WriteFile,
  // called directly, does report the failure.
  EXPECT_EQ(recorder.Record(CON_PMOVE, Rec(ERR_AXIS, 1)), 0);
  EXPECT_EQ(recorder.Record(CON_PMOVE, Rec(ERR_PROFILE, 2)), 0);  // the lock was released
  EXPECT_EQ(recorder.StoredCount(), 2);
  EXPECT_EQ(recorder.WriteFile(CON_PMOVE), -1);

  // A directory in the file's place is left as it is.
  ASSERT_EQ(mkdir("KVT6430ErrRecord.txt", 0755), 0);
  // The new path is in a directory that can be written, so this time the save fails because a
  // directory stands where the file should go.
  recorder.SetFilePath(platform::GetCurrentDirectory() + "/KVT6430ErrRecord.txt");
  EXPECT_EQ(recorder.WriteFile(CON_PMOVE), -1);
  EXPECT_TRUE(fs::is_directory("KVT6430ErrRecord.txt"));
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(".")) ++entries;
  EXPECT_EQ(entries, 2u);  // the configuration file and that directory: no temporary file left
  ErrorRecord out;
  // After all the failed saves the newest record can still be read in full.
  ASSERT_EQ(recorder.GetError(1, &out), 0);
  EXPECT_EQ(out.params[0], 2);
  delete[] recorder.ReleaseBuffer();
}

// The second set-up brings in a blank ring but leaves the count and the head at 5. Index 1 is
// therefore still accepted and reads the empty slot before the head; the next record goes into
// slot 5 and becomes index 1.
KVT_FORK_TEST(ErrorRecorder, SecondSetUpStartsAnEmptyRingAndKeepsTheCounters) {
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  for (int i = 1; i <= 5; ++i) recorder.Record(INIT_BOARD, Rec(i));
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  EXPECT_EQ(recorder.StoredCount(), 5);
  EXPECT_EQ(recorder.Head(), 5u);
  EXPECT_EQ(recorder.LastCode(), 5);
  ErrorRecord out;
  ASSERT_EQ(recorder.GetError(1, &out), 0);
  EXPECT_EQ(Describe(out), Describe(ErrorRecord{}));
  recorder.Record(INIT_BOARD, Rec(6));
  ASSERT_EQ(recorder.GetError(1, &out), 0);
  EXPECT_EQ(out.code, 6);
  delete[] recorder.ReleaseBuffer();
}

// Writers on several threads and a reader: every record stays whole, nothing is lost, and the
// last saved file matches the final ring.
KVT_FORK_TEST(ErrorRecorder, ConcurrentRecordingStaysConsistent) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 250;
  CErrorRecorder recorder;
  ASSERT_EQ(SetupErrorRecord(recorder, platform::GetCurrentDirectory()), 0);
  // The clock is atomic because the writers' records advance it from several threads.
  std::atomic<int32_t> clock{1767225600};
  recorder.SetTimeSource({[&] { return clock.fetch_add(1); }, Utc});
  std::atomic<bool> writing{true};
  std::atomic<int> torn{0};
  // Each record carries its code in parameter 1 and the negated code in parameter 2, so a copy
  // mixed from two records breaks one of the equalities. An index not yet filled returns -1 and is
  // passed over.
  std::thread reader([&] {
    ErrorRecord out;
    while (writing.load()) {
      for (int index = 1; index <= 10; ++index) {
        if (recorder.GetError(index, &out) == 0 && (out.params[0] != out.code || out.params[1] != -out.code)) ++torn;
      }
      recorder.GetLatestError(&out);
      // Before the first record the blank one has code and parameter both 0, so it does not count
      // as torn.
      if (out.params[0] != out.code) ++torn;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([&recorder, t] {
      for (int i = 1; i <= kPerThread; ++i) {
        // The first thread uses 100001 to 100250 and the last 400001 to 400250, so the ranges do
        // not meet.
        const int32_t code = (t + 1) * 100000 + i;  // unique, so nothing collapses
        recorder.Record(CON_LINE2 + t, Rec(code, code, -code));
      }
    });
  }
  for (auto& w : writers) w.join();
  // The flag falls after the writers have been joined, so the reader runs alongside them to the
  // end and then leaves its loop.
  writing = false;
  reader.join();
  EXPECT_EQ(torn.load(), 0);
  // A thousand records were counted, and since that is ten full turns of the ring the head is back
  // at 0.
  EXPECT_EQ(recorder.StoredCount(), kThreads * kPerThread);
  EXPECT_EQ(recorder.Head(), static_cast<unsigned>(kThreads * kPerThread) % kErrorRingCapacity);

  // Newest first, the stamps fall strictly: each record was stamped and stored in one step.
  std::vector<ErrorRecord> newestFirst;
  ErrorRecord out;
  // The loop ends at index 100, which GetError refuses, and so collects 99 records.
  for (int index = 1; recorder.GetError(index, &out) == 0; ++index) newestFirst.push_back(out);
  ASSERT_EQ(newestFirst.size(), kErrorRingCapacity - 1);
  for (size_t i = 1; i < newestFirst.size(); ++i) EXPECT_GT(newestFirst[i - 1].time, newestFirst[i].time);

  const std::vector<std::string> lines = Lines(kvttest::ReadFile("KVT6430ErrRecord.txt"));
  ASSERT_EQ(lines.size(), kErrorRingCapacity);
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const ErrorRecord& r = newestFirst[newestFirst.size() - 1 - i];
    char middle[64];
    std::snprintf(middle, sizeof middle, ", 0x%8x, %8d,", static_cast<unsigned>(r.code), r.params[0]);
    EXPECT_NE(lines[i + 1].find(middle), std::string::npos) << "line " << i + 1 << ": " << lines[i + 1];
  }
  delete[] recorder.ReleaseBuffer();
}

// The template is the calling thread's: parameters a raiser does not set keep this thread's values.
KVT_FORK_TEST(ErrorRecorder, ErrorTemplateIsPerThread) {
  // Called without arguments, the set-up prepares the global recorder, which is the one RaiseError
  // writes to.
  ASSERT_EQ(SetupErrorRecord(), 0);
  EXPECT_EQ(theErrorRecorder.FilePath(), platform::GetCurrentDirectory() + "/KVT6430ErrRecord.txt");
  RaiseError(CON_PMOVE, ERR_AXIS, {1, 2, 3, 4});
  std::thread other([] {
    // This thread's template starts at zero, so giving one parameter leaves the other three at 0
    // and not at the 2, 3 and 4 raised before.
    RaiseError(CON_VMOVE, ERR_PROFILE, {9});
    EXPECT_NE(&ErrorTemplate(), nullptr);
  });
  other.join();
  ErrorRecord out;
  ASSERT_EQ(theErrorRecorder.GetError(1, &out), 0);
  EXPECT_EQ(out.code, ERR_PROFILE);
  EXPECT_EQ(out.params[0], 9);
  EXPECT_EQ(out.params[1], 0) << "another thread's parameters leaked in";
  EXPECT_EQ(out.params[2], 0);
  EXPECT_EQ(out.params[3], 0);
  RaiseError(SUDDEN_STOP, ERR_CARD, {7, 8, 9, 10, 11});  // a fifth parameter has no place
  // Only the first parameter is given here, so 8, 9 and 10 remain from the call before it on this
  // thread, while its 11 was dropped.
  RaiseError(SUDDEN_STOP, ERR_BIT_NUMBER, {5});
  ASSERT_EQ(theErrorRecorder.GetError(1, &out), 0);
  EXPECT_EQ(out.code, ERR_BIT_NUMBER);
  EXPECT_EQ(out.params[0], 5);
  EXPECT_EQ(out.params[1], 8);
  EXPECT_EQ(out.params[2], 9);
  EXPECT_EQ(out.params[3], 10);
  EXPECT_EQ(ErrorTemplate().code, ERR_BIT_NUMBER);
  // Four raises, with neighbouring codes all different, give four records and one line in the file
  // for each.
  EXPECT_EQ(theErrorRecorder.StoredCount(), 4);
  EXPECT_EQ(Lines(kvttest::ReadFile("KVT6430ErrRecord.txt")).size(), 4u);
}

}  // namespace
