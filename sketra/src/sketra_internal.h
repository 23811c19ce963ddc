// Entries inside the library for its own tests and fuzzer: a load from memory into the same
// state SK_LoadDXFFile fills.
#pragma once

#include <cstddef>

#include "sketra.h"

extern "C" int SketraLoadFromMemory(const char* data, size_t size);
