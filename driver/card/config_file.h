// The configuration file: six integer settings read once at load, created with the defaults when missing.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "card/replacement_file.h"

constexpr char kConfigFileName[] = "KVT6430CFG.txt";
constexpr char kConfigSection[] = "SysParamSetting";

// The settings of the configuration file, in file order. Filled at load and only read afterwards.
struct SystemSettings {
  int32_t errSaveToFile = 1;   // ErrSaveToFile: 0 never writes the error-record file
  int32_t recordZeroDis = 0;   // RecordZeroDis: 1 keeps zero-length lines and empty slices
  int32_t lastOutStatus = 0;   // LastOutStatus: 1 leaves the outputs as they are at initialisation
  int32_t setFifoLen = 50;     // SetFifoLen: FIFO length sent to the kernel driver
  int32_t backlashStep = 500;  // BacklashStep: portion size of the backlash compensation
  int32_t homeAndElFlag = 1;   // HomeAndElFlag: 1 lets homing reverse at a limit switch
};
extern SystemSettings theSystemSettings;

// The configuration file's reader and writer. Reading follows the file as a text-mode stream sees
// it (a carriage return before a line feed is dropped); writing goes to a temporary file that
// Close renames over the old one.
class CConfigFile {
 public:
  CConfigFile() = default;
  virtual ~CConfigFile();
  CConfigFile(const CConfigFile&) = delete;
  CConfigFile& operator=(const CConfigFile&) = delete;

  // 0 when the file opened for reading, else 1.
  int OpenRead(const std::string& path);
  // Starts writing the file anew; on failure shows the cannot-create message and returns 1.
  int Create(const std::string& path);
  // Closes the file; a file being created is put in place now (0), or the message is shown (1).
  int Close();
  // The text after the first '=' of the first line whose text left of it is exactly "[key]"; 0 when
  // found, 1 when not found or not open (value untouched).
  int FindKey(const std::string& key, std::string* value);
  // FindKey, then a non-empty value converted as atoi does but saturating at the 32-bit range
  // (0 when there is no digit); an empty value leaves *out as it is. 0 when the key was found.
  int ReadInt(const std::string& key, int32_t* out);
  // "\n[name]\n\n" and "[key]=value\n"; 0, or 1 when no file is being created.
  int WriteSection(const std::string& name);
  int WriteInt(const std::string& key, int32_t value);

  bool IsOpen() const { return isOpen_; }

 private:
  void ShowCreateFailure() const;

  bool isOpen_ = false;
  std::string path_;
  FILE* reader_ = nullptr;
  CReplacementFile writer_;
};
extern CConfigFile theConfigFile;

// The path of the configuration file in the directory ("" means the current directory).
std::string ConfigFilePath(const std::string& directory);

// The load at library start: reads the file in the directory into *settings, or, when there is no
// file, creates it with the defaults. A file that exists but cannot be read is left alone and the
// defaults hold.
void LoadSystemSettings(CConfigFile& file, const std::string& directory, SystemSettings* settings);
