// The conversion parameters of a printer transform: the default block of the
// chosen parameter set, the caller's block and the printer lookup table's
// block meet here. The merge takes, part by part, the defaults or the
// caller's values; the lookup table's block is then added as signed
// adjustments, each kept inside its limits. Every class of the conversion
// model reads the merged block.
//
// NOTE: the caller's block comes from outside (an application's DEVMODE or
// a user-editable file). One whose floats are not all finite counts as
// absent, as one without the marker does: NaN passes every limit below.
#pragma once

#include "ColourDataTables.h"
#include "EngineObjects.h"

namespace ktrv::colourengine {

// Whether a block carries the marker and only finite floats.
bool IsUsableParamBlock(const CcmParamBlock& block);

// Fills `merged` from the defaults and the caller's block (null: absent).
// 0 ok; 1 when `defaults` is null (nothing changed).
int MergeParams(CcmParamBlock& merged, const CcmParamBlock* defaults, const CcmParamBlock* caller);

// Adds the lookup table's block to `merged` and limits the result.
// -1: no lookup table or it lacks the marker (nothing changed); 1: `merged`
// lacks the marker (failure); 0: adjusted.
int AdjustParams(CcmParamBlock& merged, const CcmParamBlock* lutBlock);

class CMS_CCMParam : public ICC_HeapObject {
 public:
  virtual ~CMS_CCMParam() = default;
  const CcmParamBlock& Block() const { return m_block; }
  CcmParamBlock& Block() { return m_block; }

 protected:
  CcmParamBlock m_block{};
};

class CMS_CCM_CCMParam : public CMS_CCMParam {
 public:
  // A signed adjustment byte as a factor: -100 or less 0.83333, 100 or more
  // 1.2, 1 / (1 - 0.002 a) below 0, 1 + 0.002 a otherwise.
  virtual float AdjustmentToFactor(int adjustment) const;
  // The inverse: 0.83333 or less -100, 1.2 or more 100; 0 for NaN.
  virtual int FactorToAdjustment(float factor) const;
};

// The set-up step: merges `defaults` and `caller` into the parameter
// object's block, then adds the lookup table's. True (failure) when the
// lookup table is missing or the merged block lacks the marker.
bool BuildParams(CMS_CCM_CCMParam& params, const CcmParamBlock* defaults, const CcmParamBlock* lutBlock,
                 const CcmParamBlock* caller);

}  // namespace ktrv::colourengine
