// The error recorder: ring, repeat collapsing, output modes and the error-record file.
#include "card/error_recorder.h"

#include <cstdio>
#include <ctime>
#include <limits>
#include <new>

#include "card/command_names.h"
#include "card/config_file.h"
#include "card/replacement_file.h"

namespace {

// One line of the error-record file; the text-mode write turns its "\r\n" into CR CR LF.
constexpr char kLineFormat[] = "%4d-%2d-%2d  %2d:%2d:%2d, %25s, 0x%8x, %8d, %8d, %8d, %8d\r\n";

int32_t SystemNow() {
  const std::time_t now = std::time(nullptr);
  if (now > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (now < 0) return 0;
  return static_cast<int32_t>(now);
}

platform::LocalTime SystemToLocal(int32_t stamp) {
  const std::time_t t = stamp;
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return {};
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

}  // namespace

CErrorRecorder::CErrorRecorder() { LoadSettings(); }

CErrorRecorder::~CErrorRecorder() = default;

void CErrorRecorder::LoadSettings() {
  LoadSystemSettings(theConfigFile, platform::GetCurrentDirectory(), &theSystemSettings);
  std::lock_guard guard(lock_);
  saveToFile_ = theSystemSettings.errSaveToFile;
}

ErrorRecord* CErrorRecorder::SetBuffer(ErrorRecord* records, unsigned n) {
  std::lock_guard guard(lock_);
  ErrorRecord* previous = records_;
  records_ = records;
  capacity_ = records ? n : 0;
  // Keeps the write position inside a ring of another size (the same size leaves it as it is).
  if (capacity_ > 0) head_ %= capacity_;
  ClearRecordsLocked();
  return previous;
}

ErrorRecord* CErrorRecorder::ReleaseBuffer() {
  std::lock_guard guard(lock_);
  ErrorRecord* previous = records_;
  records_ = nullptr;
  capacity_ = 0;
  return previous;
}

int CErrorRecorder::SetFilePath(const std::string& path) {
  std::lock_guard guard(lock_);
  filePath_ = path;
  return 0;
}

int CErrorRecorder::SetOutputMode(int mode) {
  if (mode == ERRLOG_WINDOW) {
    // Created outside the lock: Save may already be pressed once it exists.
    std::unique_lock guard(lock_);
    const bool exists = window_.Exists();
    guard.unlock();
    CErrorWindow fresh;
    std::string why;
    if (!exists && fresh.Create(&CErrorRecorder::SaveFromWindow, this, &why)) {
      guard.lock();
      if (window_.Exists()) {
        // Another thread's window came first; ours goes (letting go never takes our lock).
        fresh.Close();
      } else {
        window_ = std::move(fresh);
      }
    } else if (!exists) {
      guard.lock();
      if (!windowRefusalTold_) {
        std::fprintf(stderr, "KVT6430: no error window (%s); every error rewrites the error-record file\n",
                     why.c_str());
        windowRefusalTold_ = true;
      }
    } else {
      guard.lock();
    }
    outputMode_ = mode;
    return 0;
  }
  std::lock_guard guard(lock_);
  outputMode_ = mode;
  return 0;
}

void CErrorRecorder::SaveFromWindow(void* recorder) { static_cast<CErrorRecorder*>(recorder)->WriteFile(0); }

bool CErrorRecorder::HasErrorWindow() const {
  std::lock_guard guard(lock_);
  return window_.Exists();
}

int CErrorRecorder::Record(uint32_t commandCode, ErrorRecord rec, int /*repeatMode*/) {
  std::lock_guard guard(lock_);
  // Before set-up there is no ring: nothing is stored, shown or written.
  if (!records_ || capacity_ == 0) return 0;
  rec.time = NowLocked();
  if (rec.code == lastCode_ && storedCount_ > 0) {
    // A run of one code keeps one record: the newest slot takes the latest occurrence.
    if (repeatCount_ < kMaxRepeatCount) ++repeatCount_;
    records_[head_ == 0 ? capacity_ - 1 : head_ - 1] = rec;
  } else {
    repeatCount_ = 1;
    records_[head_] = rec;
    head_ = head_ + 1 == capacity_ ? 0 : head_ + 1;
    if (storedCount_ < std::numeric_limits<int32_t>::max()) ++storedCount_;
  }
  lastCode_ = rec.code;
  for (int i = 0; i < 4; ++i) lastParams_[i] = rec.params[i];
  if (outputMode_ == ERRLOG_WINDOW) {
    // Show only posts to the GUI thread, so Save there never waits for this lock while we wait.
    if (window_.Exists()) {
      window_.Show();
    } else {
      WriteFileLocked(commandCode);
    }
  }
  if (outputMode_ == ERRLOG_FILE) WriteFileLocked(commandCode);
  return 0;
}

void CErrorRecorder::Reset() {
  std::lock_guard guard(lock_);
  lastCode_ = 0;
  head_ = 0;
  repeatCount_ = 0;
  storedCount_ = 0;
  ClearRecordsLocked();
}

void CErrorRecorder::ClearRecords() {
  std::lock_guard guard(lock_);
  ClearRecordsLocked();
}

void CErrorRecorder::ClearRecordsLocked() {
  if (!records_) return;
  for (unsigned i = 0; i < capacity_; ++i) records_[i] = ErrorRecord{};
}

int CErrorRecorder::GetError(int index, ErrorRecord* out) {
  std::lock_guard guard(lock_);
  if (!out || !records_ || index < 1 || static_cast<unsigned>(index) >= capacity_ || index > storedCount_) {
    return -1;
  }
  const unsigned back = static_cast<unsigned>(index);
  *out = records_[head_ >= back ? head_ - back : head_ + (capacity_ - back)];
  return 0;
}

int CErrorRecorder::GetLatestError(ErrorRecord* out) {
  if (!out) return -1;
  std::lock_guard guard(lock_);
  if (!records_ || capacity_ == 0) {
    *out = ErrorRecord{};
    return 0;
  }
  *out = records_[head_ == 0 ? capacity_ - 1 : head_ - 1];
  return 0;
}

int CErrorRecorder::Tick() {
  std::lock_guard guard(lock_);
  if (outputMode_ != ERRLOG_STORE) return -1;
  if (++tickCount_ >= saveInterval_) {
    WriteFileLocked(0);
    tickCount_ = 0;
  }
  return 0;
}

int CErrorRecorder::WriteFile(uint32_t commandCode) {
  std::lock_guard guard(lock_);
  return WriteFileLocked(commandCode);
}

int CErrorRecorder::WriteFileLocked(uint32_t commandCode) {
  if (saveToFile_ == 0) return 0;
  if (filePath_.empty()) return -1;
  try {
    CReplacementFile file;
    if (!file.Open(filePath_)) return -1;
    const std::string name = CommandName(commandCode);
    const unsigned stored = static_cast<unsigned>(storedCount_ > 0 ? storedCount_ : 0);
    const unsigned limit = stored < capacity_ ? stored : capacity_;
    auto writeLine = [&](unsigned slot) {
      const ErrorRecord& r = records_[slot];
      const platform::LocalTime t = ToLocalLocked(r.time);
      char line[256];
      std::snprintf(line, sizeof line, kLineFormat, t.year, t.month, t.day, t.hour, t.minute, t.second,
                    name.c_str(), static_cast<unsigned>(r.code), r.params[0], r.params[1], r.params[2],
                    r.params[3]);
      file.WriteText(line);
    };
    // Oldest first: from the write position to the end of what exists, then from slot 0.
    if (records_) {
      for (unsigned slot = head_; slot < limit; ++slot) writeLine(slot);
      for (unsigned slot = 0; slot < head_; ++slot) writeLine(slot);
    }
    return file.Commit() ? 0 : -1;
  } catch (...) {
    // Out of memory while building the text: the old file and the ring stay as they are.
    return -1;
  }
}

void CErrorRecorder::Close() {
  // The window is let go outside the lock: letting go waits for a Save in progress, which
  // takes the lock. The lock itself lives on until destruction, so a late raiser never meets a
  // deleted lock.
  CErrorWindow window;
  {
    std::lock_guard guard(lock_);
    window = std::move(window_);
  }
  window.Close();
}

void CErrorRecorder::SetTimeSource(ErrorTimeSource source) {
  std::lock_guard guard(lock_);
  timeSource_ = std::move(source);
}

int32_t CErrorRecorder::NowLocked() const { return timeSource_.now ? timeSource_.now() : SystemNow(); }

platform::LocalTime CErrorRecorder::ToLocalLocked(int32_t time) const {
  return timeSource_.toLocal ? timeSource_.toLocal(time) : SystemToLocal(time);
}

unsigned CErrorRecorder::Capacity() const {
  std::lock_guard guard(lock_);
  return capacity_;
}

unsigned CErrorRecorder::Head() const {
  std::lock_guard guard(lock_);
  return head_;
}

int32_t CErrorRecorder::StoredCount() const {
  std::lock_guard guard(lock_);
  return storedCount_;
}

int32_t CErrorRecorder::RepeatCount() const {
  std::lock_guard guard(lock_);
  return repeatCount_;
}

int32_t CErrorRecorder::LastCode() const {
  std::lock_guard guard(lock_);
  return lastCode_;
}

int CErrorRecorder::OutputMode() const {
  std::lock_guard guard(lock_);
  return outputMode_;
}

int32_t CErrorRecorder::SaveToFile() const {
  std::lock_guard guard(lock_);
  return saveToFile_;
}

std::string CErrorRecorder::FilePath() const {
  std::lock_guard guard(lock_);
  return filePath_;
}

int SetupErrorRecord(CErrorRecorder& recorder, const std::string& directory) {
  ErrorRecord* ring = new (std::nothrow) ErrorRecord[kErrorRingCapacity];
  if (!ring) return -1;
  recorder.SetFilePath(directory.empty() ? std::string(kErrorRecordFileName)
                                         : directory + "/" + kErrorRecordFileName);
  delete[] recorder.SetBuffer(ring, kErrorRingCapacity);
  recorder.SetOutputMode(ERRLOG_FILE);
  return 0;
}

int SetupErrorRecord() { return SetupErrorRecord(theErrorRecorder, platform::GetCurrentDirectory()); }
