// CMS_CCM: the colour-matching engine that turns monitor RGB into printer
// inks from the colour data of the printer. One process-wide engine lives
// for one printer-transform request: the API worker gets it, sets it up,
// samples it and destroys it, and the colour data module is loaded and freed
// with it.
//
// NOTE: this build of the engine has the engine's life cycle and its table
// binding; the conversion model (ConversionModel.h) is not yet run by it.
// Set-up binds the parameter, lookup and miscellaneous tables of the request
// and then reports kNotAvailable and failure, so every printer transform
// fails cleanly.
#pragma once

#include "ColourDataLibrary.h"
#include "ColourDataTables.h"
#include "EngineObjects.h"

namespace ktrv::colourengine {

// What a set-up takes from a request: the selectors (already mapped where the
// request's own value is not used as it is) and the caller's parameter block
// in native order.
struct CcmSetupRequest {
  const CcmParamBlock* paramBlock;
  int parameterSet;  // 0..2
  int lutMode;
  int resolutionCode;  // 0..3
  int lutKind;
  int variantFlag;
  int inkSet;
  int lutType;
};

class CMS_CCM : public ICC_HeapObject {
 public:
  // The engine, made on first use; null when it cannot be made.
  static CMS_CCM* GetEngine();
  // Deletes the engine (if any) and frees the colour data module with it.
  static void DestroyEngine();
  // Whether an engine exists (tests).
  static bool HasEngine();

  virtual ~CMS_CCM();
  CMS_CCM(const CMS_CCM&) = delete;
  CMS_CCM& operator=(const CMS_CCM&) = delete;

  // 0 ok, non-zero failure (a table missing, or the model not available).
  int SetUp(const CcmSetupRequest& request);

 private:
  CMS_CCM() = default;

  ColourDataLibrary m_data;
  const CcmParamTable* m_paramTable = nullptr;
  const CcmLutTable* m_lutTable = nullptr;
  const OtherTable* m_otherTable = nullptr;
};

}  // namespace ktrv::colourengine
