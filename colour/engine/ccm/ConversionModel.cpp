/*
 * Builds and runs the conversion model. The constructor takes the process-wide gamut-mapping
 * parameters and counts their users, so the last destructor frees them. SetUp binds the objects,
 * merges the parameters, sets the cone matrices before any white, then loads whites, matrices, the
 * printer table and the gamut boundaries, and marks the model ready only when every step succeeds.
 * Convert passes one RGB triple through every stage and records each in CcmStages, which can be
 * inspected or left local.
 */
#include "ConversionModel.h"

#include <cstring>

#include "EngineErrors.h"

namespace ktrv::colourengine {

namespace {

// Models that use the process-wide gamut-mapping parameters; the last one
// to go destroys them, so that they live as long as a model does.
int g_modelsUsingParams = 0;

// D65 chromaticity, the white of both working spaces.
constexpr float kD65x = 0.3127f, kD65y = 0.329f;

// Reports the error and returns 1, so callers can return the result directly.
int Refuse(EngineError error, const char* detail) {
  SignalEngineError(error, detail);
  return 1;
}

// Rounds half up: 12.5 gives 13, 254.6 gives 255, and -3 gives 0.
uint8_t InkByte(float v) {
  if (!(v > 0.0f)) return 0;  // also NaN
  if (v >= 255.0f) return 255;
  return uint8_t(v + 0.5f);
}

// Pure yellow, cyan and magenta keep one ink when their segment takes the
// printer's own hue without knee shifts.
int KeepOneInk(const CMS_CCM_GmtMapBmmParam& p, int segment, int code) {
  // Convert passes segment 1 for yellow, 3 for cyan and 5 for magenta.
  const BmmSegment& s = p.Segment[segment];
  return s.SourceKneeShift == 0.0f && s.DestKneeShift == 0.0f && p.SegmentFlag[segment] == kSegmentPrinterHue ? code
                                                                                                              : 0;
}

}  // namespace

CcmModel::CcmModel() : BmmParam(CMS_CCM_GmtMapBmmParam::Instance()) {
  // A null instance is not counted, and SetUp then refuses the model.
  if (BmmParam != nullptr) ++g_modelsUsingParams;
}

CcmModel::~CcmModel() {
  if (BmmParam != nullptr && --g_modelsUsingParams == 0) CMS_CCM_GmtMapBmmParam::DestroyInstance();
}


int CcmModel::SetUp(const CcmModelTables& tables, const CcmParamBlock* caller, int inkSet) {
  // Cleared first, so a failed set-up makes Convert return zero inks.
  m_setUp = false;
  if (BmmParam == nullptr || !PrintProfiles.IsReady() || RgbGamut.GreyCount == 0 || PrintGamut.GreyCount == 0 ||
      BmmParam->GreyCount == 0) {
    return Refuse(EngineError::kOutOfMemory, "conversion model");
  }
  // The objects and how they are bound.
  ActiveProfile = &PrintProfiles.ForInkSet(inkSet);
  RgbGamut.BindRgb(&RgbDef, &SourceSpace);
  PrintGamut.BindPrint(ActiveProfile, &View, &PrinterSpace);
  Clipping.BindGamuts(&RgbGamut, &PrintGamut);
  Bmm.BindGamuts(&RgbGamut, &PrintGamut);
  Bmm.SetParam(BmmParam);
  SourceHueGamut.Attach(&RgbGamut);
  LightnessScale.BindGamuts(&PrintGamut, &RgbGamut);

  if (tables.params == nullptr || tables.lut == nullptr || tables.other == nullptr) {
    return Refuse(EngineError::kDataModule, "conversion model tables");
  }
  if (BuildParams(Params, &tables.params->block, &tables.lut->params, caller)) {
    return Refuse(EngineError::kDataModule, "merged conversion parameters without marker");
  }
  const CcmParamBlock& merged = Params.Block();
  GreyFlag = tables.lut->greyFlag;
  // Must come before the whites below, since each white computes its cone response with these
  // matrices.
  SetConeMatrices(&tables.other->coneMatrix[0][0], &tables.other->coneMatrixInverse[0][0]);
  // Each of these would otherwise leave zero matrices or a zero white and
  // make every colour NaN.
  if (RgbDef.LoadFromParams(Params) != 0) {
    return Refuse(EngineError::kInvalidArgument, "conversion parameters: no RGB matrix from the primaries and white");
  }
  if (View.SetWhiteFromXy(merged.viewingWhiteXy[0], merged.viewingWhiteXy[1]) != 0 || !View.HasUsableWhite()) {
    return Refuse(EngineError::kInvalidArgument, "conversion parameters: unusable viewing white");
  }
  if (ActiveProfile->BindTable(merged, *tables.lut, *tables.other) != 0) {
    return Refuse(EngineError::kDataModule, "printer lookup table");
  }
  // The results are not checked here; HasUsableWhite below catches an unusable white.
  SourceSpace.SetWhiteFromXy(kD65x, kD65y);
  PrinterSpace.SetWhiteFromXy(kD65x, kD65y);
  if (!RgbDef.HasUsableWhite() || !SourceSpace.HasUsableWhite() || !PrinterSpace.HasUsableWhite()) {
    return Refuse(EngineError::kInvalidArgument, "conversion parameters: unusable white");
  }
  if (RgbGamut.BuildRgb() != 0 || PrintGamut.BuildPrint(tables.lut) != 0) {
    return Refuse(EngineError::kDataModule, "gamut boundaries");
  }
  if (Bmm.SetupBmm(merged, GreyFlag) != 0) return Refuse(EngineError::kDataModule, "gamut mapping");
  LightnessScale.SetUpScale();
  // Clipping and LightnessScale are bound as well, but Bmm is the mapping that Convert runs.
  ActiveMapping = &Bmm;
  m_setUp = true;
  return 0;
}

void CcmModel::Convert(const uint8_t rgb[3], uint8_t inks[4], CcmStages* stages) {
  CcmStages local;
  // Without a caller's record, every stage still goes through a local one.
  CcmStages& s = stages != nullptr ? *stages : local;
  if (!m_setUp) {
    std::memset(&s, 0, sizeof s);
    std::memset(inks, 0, 4);
    return;
  }
  for (int i = 0; i < 3; ++i) s.rgb[i] = rgb[i] / 255.0f;
  RgbDef.RgbToXyz(s.rgb, s.sourceXyz);
  std::memcpy(s.adaptedXyz, s.sourceXyz, sizeof s.adaptedXyz);
  RgbDef.AdaptToWhite(s.adaptedXyz, SourceSpace);
  std::memcpy(s.working, s.adaptedXyz, sizeof s.working);
  SourceSpace.FromXyz(s.working, true);
  std::memcpy(s.mapped, s.working, sizeof s.mapped);
  s.mappingCode = ActiveMapping->Map(s.mapped, 1);

  int code = s.mappingCode;
  // Only applies when the mapping gave no special code. (255, 255, 255) matches the first branch
  // and is tested as yellow.
  if (code == kSpecialNone) {
    const bool r = rgb[0] == 255, g = rgb[1] == 255, b = rgb[2] == 255;
    if (r && g) {
      code = KeepOneInk(*BmmParam, 1, kSpecialYellowKeep);
    } else if (g && b) {
      code = KeepOneInk(*BmmParam, 3, kSpecialCyanKeep);
    } else if (b && r) {
      code = KeepOneInk(*BmmParam, 5, kSpecialMagentaKeep);
    }
  }
  s.code = code;

  std::memcpy(s.printerXyz, s.mapped, sizeof s.printerXyz);
  // Undoes the printer space's grey line, then returns to XYZ at that space's white.
  PrinterSpace.ToXyz(s.printerXyz, true);
  std::memcpy(s.viewXyz, s.printerXyz, sizeof s.viewXyz);
  PrinterSpace.AdaptToWhite(s.viewXyz, View);
  std::memcpy(s.paperXyz, s.viewXyz, sizeof s.paperXyz);
  // Scales to the active profile's paper white before the Lab lookup.
  View.ScaleToWhite(s.paperXyz, *ActiveProfile);
  ActiveProfile->XyzToLab(s.paperXyz, s.lab);
  ActiveProfile->LabToInks(s.lab, s.lutInks);
  std::memcpy(s.inks, s.lutInks, sizeof s.inks);
  // The special code and the grey flag may replace the lookup table's inks.
  ActiveProfile->ApplySpecialColour(s.inks, code, GreyFlag);
  for (int i = 0; i < 4; ++i) inks[i] = s.bytes[i] = InkByte(s.inks[i]);
}

}  // namespace ktrv::colourengine
