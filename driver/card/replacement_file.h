// A text file written beside its target under a temporary name and renamed over it when complete.
#pragma once

#include <string>
#include <string_view>

// Readers of the target see either the old file or the complete new one: a crash, a failed write
// or a full disk leaves the old file as it was.
class CReplacementFile {
 public:
  CReplacementFile() = default;
  ~CReplacementFile();  // abandons an uncommitted temporary file
  CReplacementFile(const CReplacementFile&) = delete;
  CReplacementFile& operator=(const CReplacementFile&) = delete;

  // Creates the temporary file in the target's directory; false when it cannot be created.
  bool Open(const std::string& targetPath);
  // Appends text as a text-mode stream writes it: every line feed becomes carriage return, line feed.
  void WriteText(std::string_view text);
  // Writes everything, closes and renames over the target; false (target untouched) on any failure.
  bool Commit();
  // Closes and removes the temporary file.
  void Abandon();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::string targetPath_;
  std::string tempPath_;
  std::string bytes_;
};
