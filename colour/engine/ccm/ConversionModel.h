// The conversion model's objects wired together: one monitor RGB colour
// through chromatic adaptation, the source working space, gamut mapping into
// the printer gamut, the printer working space, the viewing and paper whites
// and the printer lookup table, to ink bytes. Set up from three colour data
// tables (parameters, printer lookup table, miscellaneous) and the caller's
// parameter block in native order.
//
// The model uses the process-wide gamut-mapping parameters, made with the
// first model and destroyed with the last. Models that live at the same
// time share them: each set-up rewrites them for its own gamuts, so convert
// with the model set up last.
#pragma once

#include <cstdint>

#include "BoundaryMapping.h"
#include "ColourDataTables.h"
#include "ColourSpaces.h"
#include "ConversionParams.h"
#include "GamutBoundary.h"
#include "GamutMapping.h"
#include "HueLeaf.h"
#include "PrinterLut.h"

namespace ktrv::colourengine {

struct CcmModelTables {
  const CcmParamTable* params = nullptr;
  const CcmLutTable* lut = nullptr;
  const OtherTable* other = nullptr;
};

// What one colour looks like at each stage.
struct CcmStages {
  float rgb[3];          // the bytes / 255
  float sourceXyz[3];    // monitor RGB to XYZ (its own white, Y = 1)
  float adaptedXyz[3];   // adapted to the source working space's white (D65)
  float working[3];      // source working space (scaled IPT, neutralised)
  float mapped[3];       // after gamut mapping (printer working space)
  int mappingCode;       // special-colour code of the mapping
  int code;              // after the pure-primary detection
  float printerXyz[3];   // back to XYZ (printer working space white)
  float viewXyz[3];      // adapted to the viewing white
  float paperXyz[3];     // scaled to the printer's paper white
  float lab[3];          // CIELAB relative to the paper
  float lutInks[4];      // the lookup table's C, M, Y, K (0..255)
  float inks[4];         // after the special colour
  uint8_t bytes[4];      // rounded
};

class CcmModel : public ICC_HeapObject {
 public:
  CcmModel();
  ~CcmModel();
  CcmModel(const CcmModel&) = delete;
  CcmModel& operator=(const CcmModel&) = delete;

  // 0 ok; 1 when a table is missing, the merged parameters lack the marker,
  // or the parameters give no usable colour space (reported).
  int SetUp(const CcmModelTables& tables, const CcmParamBlock* caller, int inkSet);
  // One colour to C, M, Y, K bytes (K 0 for three inks). Set up first.
  void Convert(const uint8_t rgb[3], uint8_t inks[4], CcmStages* stages = nullptr);
  bool IsSetUp() const { return m_setUp; }

  CMS_CCM_CCMParam Params;
  CMS_CCM_RGBGammaDefParam RgbDef;
  CMS_CCM_ViewAdaptParam View;
  CMS_CCM_PrintProf* ActiveProfile = nullptr;
  CMS_CCM_PrintProfMg PrintProfiles;
  CMS_CCM_GamutMappingColSpace SourceSpace;
  CMS_CCM_GamutMappingColSpace PrinterSpace;
  CMS_CCM_RGBGamutDef RgbGamut;
  CMS_CCM_PrintGamutDef PrintGamut;
  CMS_CCM_GmtMapBmmParam* BmmParam = nullptr;
  CMS_CCM_GamutMapping_Bmm Bmm;
  CMS_CCM_GamutMapping_ClippingConstHue Clipping;
  CMS_CCM_HueGamut SourceHueGamut;
  CMS_CCM_GamutMapping_LLScale LightnessScale;
  CMS_CCM_GamutMapping* ActiveMapping = nullptr;
  int GreyFlag = -1;

 private:
  bool m_setUp = false;
};

}  // namespace ktrv::colourengine
