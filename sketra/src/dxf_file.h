// Reading a drawing's file whole, in one read.
#pragma once

#include <string>

namespace sketra {

// The file's bytes into out; false when it cannot be opened or read.
bool ReadWholeFile(const char* path, std::string& out);

}  // namespace sketra
