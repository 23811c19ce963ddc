// Axis shadow set: register offsets and the masked merge.
#include "card/axis_register_set.h"

#include "card/register_merge.h"

CAxisRegisterSet::~CAxisRegisterSet() = default;

int CAxisRegisterSet::AxisRegisterOffset(int index) {
  if (index < 0 || index >= kRegisterCount) return kNoRegister;
  return 4 * index;
}

void CAxisRegisterSet::Merge(const CAxisRegisterSet& source) {
  // The mask is taken over before the values are merged, because the merge picks its registers by
  // this set's mask. A mark held only here is dropped, though its value stays.
  dirty = source.dirty;
  MergeDirtyRegisters(dirty, value, source.value, source.writeMask);
}

void CAxisRegisterSet::Set(int index, int32_t v) { SetDirtyRegister(dirty, value, index, v); }

bool CAxisRegisterSet::IsDirty(int index) const { return RegisterIsDirty<kRegisterCount>(dirty, index); }
