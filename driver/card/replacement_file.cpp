// Whole-file replacement through a temporary file and rename.
#include "card/replacement_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace {

// Attempts at a fresh temporary name before giving up (names are unique per process and call).
constexpr int kTempNameAttempts = 16;
constexpr mode_t kNewFileMode = 0666;  // narrowed by the umask, as for any newly created file

// Shared by every thread that opens a replacement; relaxed order is enough because only the
// uniqueness of each number matters, not its timing against other memory.
std::atomic<unsigned> theTempSerial{0};

// For target "a.cfg", process 1234 and serial 0 this gives "a.cfg.tmp1234-0". Keeping the target's
// directory keeps both names on one file system, which rename needs.
std::string TempPathFor(const std::string& target) {
  char suffix[48];
  std::snprintf(suffix, sizeof suffix, ".tmp%ld-%u", static_cast<long>(getpid()),
                theTempSerial.fetch_add(1, std::memory_order_relaxed));
  return target + suffix;
}

bool WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the bytes, so the loop resumes after those already accepted.
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

CReplacementFile::~CReplacementFile() { Abandon(); }

bool CReplacementFile::Open(const std::string& targetPath) {
  // A file still pending from an earlier Open is dropped first, so its descriptor and temporary
  // file do not leak.
  Abandon();
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    std::string temp = TempPathFor(targetPath);
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kNewFileMode);
    if (fd >= 0) {
      fd_ = fd;
      targetPath_ = targetPath;
      tempPath_ = std::move(temp);
      bytes_.clear();
      return true;
    }
    // Only a name already taken is worth another try, which draws the next serial; other errors
    // would just recur.
    if (errno != EEXIST) return false;
  }
  return false;
}

void CReplacementFile::WriteText(std::string_view text) {
  if (fd_ < 0) return;
  for (const char c : text) {
    if (c == '\n') bytes_.push_back('\r');
    bytes_.push_back(c);
  }
}

bool CReplacementFile::Commit() {
  if (fd_ < 0) return false;
  const bool written = WriteAll(fd_, bytes_);
  // The close runs even after a failed write, and its own failure also prevents the rename, since
  // some write errors surface only here.
  const bool closed = close(fd_) == 0;
  fd_ = -1;
  if (written && closed && rename(tempPath_.c_str(), targetPath_.c_str()) == 0) {
    tempPath_.clear();
    bytes_.clear();
    return true;
  }
  unlink(tempPath_.c_str());
  tempPath_.clear();
  bytes_.clear();
  return false;
}

void CReplacementFile::Abandon() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
  unlink(tempPath_.c_str());
  tempPath_.clear();
  bytes_.clear();
}
