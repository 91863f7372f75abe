// CMS_CCM: the colour-matching engine that turns monitor RGB into printer
// inks from the colour data of the printer. One process-wide engine lives
// for one printer-transform request: the API worker gets it, sets it up,
// has the generated profiles sample it and destroys it; the colour data
// module is loaded with it and freed with it.
//
// Set-up binds each table on its own (parameters, printer lookup table,
// miscellaneous) and has the conversion model (ConversionModel.h) wire and
// build its objects; Convert runs one colour through them.
#pragma once

#include <cstdint>

#include "ColourDataLibrary.h"
#include "ColourDataTables.h"
#include "ConversionModel.h"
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

// The source RGB as the generated monitor profile needs it.
struct CcmRgbDefinition {
  float matrix[9];  // RGB to XYZ, row-major: column i is primary i's XYZ
  float gamma[3];
  float scale[3];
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

  // 0 ok, non-zero failure (a table missing, no marker in the merged
  // parameters, parameters that give no usable colour space; reported).
  int SetUp(const CcmSetupRequest& request);
  // One colour to C, M, Y, K bytes (K 0 for three inks); set up first.
  void ConvertRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t inks[4]);
  void GetRgbDefinition(CcmRgbDefinition* out) const;
  int InkSet() const { return m_inkSet; }
  bool IsSetUp() const { return m_model.IsSetUp(); }
  // The model itself (tools and tests follow a colour through it).
  CcmModel& Model() { return m_model; }

 private:
  CMS_CCM() = default;

  ColourDataLibrary m_data;
  CcmModel m_model;
  int m_inkSet = 4;
};

}  // namespace ktrv::colourengine
