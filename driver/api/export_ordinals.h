// The ordinal of every exported function, kept as data: ELF has no ordinals, so programs bind by name.
#pragma once

#include <span>
#include <string_view>

// One export and its ordinal. change_accel appears under its decorated name (an int and a double
// argument, an int result, the standard calling convention), which orders it first.
struct ExportOrdinal {
  const char* name;
  int ordinal;
};

inline constexpr int kExportCount = 189;
// Ten exports keep fixed ordinals; the others count up from here in ascending byte order of
// their names, skipping the fixed ordinal of con_pmove.
inline constexpr int kFirstFreeOrdinal = 1001;
inline constexpr int kLastFreeOrdinal = 1181;  // the highest a free ordinal may reach

// All 189 exports in ascending ordinal order.
std::span<const ExportOrdinal> ExportOrdinals();
// The ordinal of an exported name; 0 when no export has that name.
int ExportOrdinalOf(std::string_view name);
