// Rules shared by the axis and card shadow sets: marking a register and the merge, in which
// dirty registers take the source value, whole or only the bits of its write mask.
#pragma once

#include <cstdint>

template <int N>
inline void MergeDirtyRegisters(uint32_t dirty, int32_t (&target)[N], const int32_t (&source)[N],
                                const uint32_t (&sourceMask)[N]) {
  for (int i = 0; i < N; ++i) {
    if ((dirty & (1u << i)) == 0) continue;
    const uint32_t mask = sourceMask[i];
    if (mask == 0) {
      target[i] = source[i];
    } else {
      target[i] = static_cast<int32_t>((static_cast<uint32_t>(target[i]) & ~mask) |
                                       (static_cast<uint32_t>(source[i]) & mask));
    }
  }
}

// Sets register index's value and marks it dirty; an index outside 0..N-1 is ignored.
template <int N>
inline void SetDirtyRegister(uint32_t& dirty, int32_t (&values)[N], int index, int32_t value) {
  if (index < 0 || index >= N) return;
  values[index] = value;
  dirty |= 1u << index;
}

template <int N>
inline bool RegisterIsDirty(uint32_t dirty, int index) {
  return index >= 0 && index < N && (dirty & (1u << index)) != 0;
}
