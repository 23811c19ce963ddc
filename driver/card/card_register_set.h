// Shadow of one card's writable registers: values, two dirty masks and per-register merge masks.
#pragma once

#include <cstdint>

class CCardRegisterSet {
 public:
  static constexpr int kRegisterCount = 16;
  // The writers serve indexes 0..12; CARD_REG_VERSION (13) is never written.
  static constexpr int kLastWritableIndex = 12;
  // What the offset function gives for an index that has no register.
  static constexpr int kNoRegister = -1;

  CCardRegisterSet() = default;
  CCardRegisterSet(const CCardRegisterSet&) = default;
  CCardRegisterSet& operator=(const CCardRegisterSet&) = default;
  virtual ~CCardRegisterSet();

  // Byte offset on the card of register index 0..13 (512 + 4i for 0..9, then 1008..1020);
  // kNoRegister for 14, 15 and anything else.
  static int CardRegisterOffset(int index);

  // As CAxisRegisterSet::Merge: dirty replaced; dirty registers take the source value, whole or
  // masked; dirtyAlt and writeMask of this set are left alone.
  void Merge(const CCardRegisterSet& source);

  // Sets a register's value and marks it dirty (index 0..15; others are ignored).
  void Set(int index, int32_t v);
  bool IsDirty(int index) const;

  uint32_t dirty = 0;                       // bit i: card register index i is to be written or merged
  uint32_t dirtyAlt = 0;                    // second dirty mask (releasing a held card FIFO)
  int32_t value[kRegisterCount] = {};
  uint32_t writeMask[kRegisterCount] = {};
};
