// Card shadow set: register offsets and the masked merge.
#include "card/card_register_set.h"

#include "card/register_map.h"
#include "card/register_merge.h"

// Keeps register values waiting to be written, each with a dirty bit: Set marks an index, and
// Merge carries over the indexes another set has marked.
CCardRegisterSet::~CCardRegisterSet() = default;

int CCardRegisterSet::CardRegisterOffset(int index) {
  constexpr int kFirstHighIndex = 10;  // indexes 10..13 lie at 1008..1020
  if (index >= 0 && index < kFirstHighIndex) return CARD_REG_BASE + 4 * index;
  if (index >= kFirstHighIndex && index <= CARD_INDEX_VERSION)
    return CARD_REG_INT_CONFIG + 4 * (index - kFirstHighIndex);
  return kNoRegister;
}

void CCardRegisterSet::Merge(const CCardRegisterSet& source) {
  // Marks made here before the merge are lost unless the source has them too; their values stay
  // behind unmarked.
  dirty = source.dirty;
  MergeDirtyRegisters(dirty, value, source.value, source.writeMask);
}

void CCardRegisterSet::Set(int index, int32_t v) { SetDirtyRegister(dirty, value, index, v); }

bool CCardRegisterSet::IsDirty(int index) const { return RegisterIsDirty<kRegisterCount>(dirty, index); }
