// The error recorder: a ring of the latest errors, collapsed repeats, and the error-record file.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "card/error_record.h"
#include "card/error_window.h"
#include "platform/system_info.h"

constexpr int ERRLOG_STORE = 0;   // ring only; Tick saves the file every saveInterval ticks
constexpr int ERRLOG_WINDOW = 1;  // the error window shows each error (the file stands in when none can)
constexpr int ERRLOG_FILE = 2;    // every recorded error rewrites the file

constexpr unsigned kErrorRingCapacity = 100;
constexpr int32_t kErrorSaveInterval = 3600000;  // timer ticks between saves in ERRLOG_STORE mode
constexpr int32_t kMaxRepeatCount = 255;
constexpr char kErrorRecordFileName[] = "KVT6430ErrRecord.txt";

// Where the recorder takes its time; either member empty means the system's.
struct ErrorTimeSource {
  std::function<int32_t()> now;                         // seconds since 1970
  std::function<platform::LocalTime(int32_t)> toLocal;  // local date and time of such a stamp
};

// One lock covers the ring, the counters, the settings and the file rewrite, so records from the
// calling threads and the worker thread never mix and every saved file matches a ring state.
class CErrorRecorder {
 public:
  // ERRLOG_WINDOW mode, no ring; reads or creates the configuration file (LoadSettings).
  CErrorRecorder();
  virtual ~CErrorRecorder();
  CErrorRecorder(const CErrorRecorder&) = delete;
  CErrorRecorder& operator=(const CErrorRecorder&) = delete;

  // Reads the configuration file of the current directory into theSystemSettings (creating it with
  // the defaults when missing) and takes ErrSaveToFile from it. Only at load, before other threads.
  void LoadSettings();

  // Takes the storage (not owned) and clears its n records; returns the storage it replaces.
  ErrorRecord* SetBuffer(ErrorRecord* records, unsigned n);
  // Gives the storage back (for freeing) and leaves the recorder without a ring.
  ErrorRecord* ReleaseBuffer();
  int SetFilePath(const std::string& path);
  // ERRLOG_WINDOW creates the error window (hidden) when none exists; where no window is possible
  // the recorder rewrites the file after each error instead and says so once on stderr.
  int SetOutputMode(int mode);

  // Stamps the time and stores the record, collapsing a repeat of the last code; in ERRLOG_FILE
  // mode rewrites the file naming commandCode. Without a ring nothing is stored. Returns 0.
  int Record(uint32_t commandCode, ErrorRecord rec, int repeatMode = 0);
  // Empties the ring and the counters.
  void Reset();
  void ClearRecords();

  // The index-th newest record (1 = newest): 0, or -1 when there is none such.
  int GetError(int index, ErrorRecord* out);
  // The record before the write position (all zero when nothing was stored); 0.
  int GetLatestError(ErrorRecord* out);
  // Counts a timer tick; in ERRLOG_STORE mode saves every saveInterval ticks. -1 in other modes.
  int Tick();
  // Rewrites the file, oldest record first, each line naming commandCode. 0 when written or
  // suppressed by ErrSaveToFile 0; -1 when the file could not be replaced (ring untouched).
  int WriteFile(uint32_t commandCode);
  // At unload: lets the error window go (no Qt call). Later calls stay safe.
  void Close();
  bool HasErrorWindow() const;

  void SetTimeSource(ErrorTimeSource source);

  unsigned Capacity() const;
  unsigned Head() const;
  int32_t StoredCount() const;
  int32_t RepeatCount() const;
  int32_t LastCode() const;
  int OutputMode() const;
  int32_t SaveToFile() const;
  std::string FilePath() const;

 private:
  static void SaveFromWindow(void* recorder);
  int WriteFileLocked(uint32_t commandCode);
  void ClearRecordsLocked();
  int32_t NowLocked() const;
  platform::LocalTime ToLocalLocked(int32_t time) const;

  mutable std::mutex lock_;
  ErrorRecord* records_ = nullptr;
  unsigned capacity_ = 0;
  unsigned head_ = 0;
  int32_t repeatCount_ = 1;
  std::string filePath_;
  int outputMode_ = ERRLOG_WINDOW;
  int32_t saveInterval_ = kErrorSaveInterval;
  int32_t tickCount_ = 0;
  int32_t lastCode_ = 0;
  int32_t lastParams_[4] = {0, 0, 0, 0};
  int32_t storedCount_ = 0;
  int32_t saveToFile_ = 1;
  ErrorTimeSource timeSource_;
  CErrorWindow window_;
  bool windowRefusalTold_ = false;
};
extern CErrorRecorder theErrorRecorder;

// Start-up's set-up of theErrorRecorder: a new ring of 100 records, ERRLOG_FILE mode, the file
// KVT6430ErrRecord.txt in the current directory. 0, or -1 when no ring could be allocated.
int SetupErrorRecord();
// The same for the given recorder and directory (a ring given earlier by this function is freed).
int SetupErrorRecord(CErrorRecorder& recorder, const std::string& directory);
