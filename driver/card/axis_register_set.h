// Shadow of one axis channel's writable registers: values, dirty marks and per-register merge masks.
#pragma once

#include <cstdint>

class CAxisRegisterSet {
 public:
  static constexpr int kRegisterCount = 18;
  // What the offset functions give for an index that has no register (0 is a real offset).
  static constexpr int kNoRegister = -1;

  CAxisRegisterSet() = default;
  CAxisRegisterSet(const CAxisRegisterSet&) = default;
  CAxisRegisterSet& operator=(const CAxisRegisterSet&) = default;
  virtual ~CAxisRegisterSet();

  // Byte offset in the channel window of register index 0..17; kNoRegister otherwise.
  static int AxisRegisterOffset(int index);

  // Takes the source's dirty mask (replacing this one's) and, for each dirty register, the whole
  // source value or only the bits of its write mask. dirty-less registers, writeMask and
  // resumeEdge of this set are left alone.
  void Merge(const CAxisRegisterSet& source);

  // Sets a register's value and marks it dirty (index 0..17; others are ignored).
  void Set(int index, int32_t v);
  bool IsDirty(int index) const;

  uint32_t dirty = 0;                        // bit i: register index i is to be written or merged
  int32_t value[kRegisterCount] = {};        // register values by index
  uint32_t writeMask[kRegisterCount] = {};   // 0: a merge takes the whole value; else only these bits
  int32_t resumeEdge = 0;                    // 1: the next mode write is preceded by one with bit 0 clear
};
