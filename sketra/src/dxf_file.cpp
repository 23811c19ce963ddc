// Whole-file read.
#include "dxf_file.h"

#include <cstdio>
#include <memory>

namespace sketra {

bool ReadWholeFile(const char* path, std::string& out) {
  out.clear();
  if (!path) return false;
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path, "rb"), &std::fclose);
  if (!f) return false;
  // The size when the file can tell it, then whatever more there is (a pipe, a growing file).
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(f.get());
    if (size > 0) out.reserve(static_cast<size_t>(size));
    std::rewind(f.get());
  }
  char buf[1 << 16];
  size_t got = 0;
  while ((got = std::fread(buf, 1, sizeof buf, f.get())) > 0) out.append(buf, got);
  return !std::ferror(f.get());
}

}  // namespace sketra
