// LittleCMS internals the oracle tests reach for (exported by liblcms2 but
// declared only in its private header): interpolation set-up, and the
// trilinear interpolation LittleCMS hard-wires for Lab-PCS output tables.
#pragma once

#include <lcms2_plugin.h>

extern "C" {
cmsInterpParams* _cmsComputeInterpParams(cmsContext, cmsUInt32Number, cmsUInt32Number, cmsUInt32Number, const void*,
                                         cmsUInt32Number);
void _cmsFreeInterpParams(cmsInterpParams*);
}

namespace icctest {

// Makes every CLUT stage of the pipeline interpolate trilinearly.
inline void UseTrilinear(cmsPipeline* lut) {
  for (cmsStage* stage = cmsPipelineGetPtrToFirstStage(lut); stage != nullptr; stage = cmsStageNext(stage)) {
    if (cmsStageType(stage) != cmsSigCLutElemType) continue;
    _cmsStageCLutData* data = static_cast<_cmsStageCLutData*>(cmsStageData(stage));
    cmsInterpParams* old = data->Params;
    data->Params = _cmsComputeInterpParams(old->ContextID, old->nSamples[0], old->nInputs, old->nOutputs,
                                           data->Tab.T, old->dwFlags | CMS_LERP_FLAGS_TRILINEAR);
    _cmsFreeInterpParams(old);
  }
}

}  // namespace icctest
