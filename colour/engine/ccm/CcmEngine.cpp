#include "CcmEngine.h"

#include <cstring>
#include <new>

#include "EngineErrors.h"

namespace ktrv::colourengine {

namespace {

CMS_CCM* g_engine = nullptr;

}  // namespace

CMS_CCM* CMS_CCM::GetEngine() {
  if (g_engine == nullptr) {
    g_engine = new (std::nothrow) CMS_CCM();
    if (g_engine == nullptr) SignalEngineError(EngineError::kOutOfMemory, "colour-matching engine");
  }
  return g_engine;
}

void CMS_CCM::DestroyEngine() {
  CMS_CCM* engine = g_engine;
  g_engine = nullptr;
  delete engine;
}

bool CMS_CCM::HasEngine() { return g_engine != nullptr; }

CMS_CCM::~CMS_CCM() {
  if (g_engine == this) g_engine = nullptr;
}

int CMS_CCM::SetUp(const CcmSetupRequest& request) {
  // Each table on its own, in the order the set-up needs them; a missing
  // one is reported by the library and fails the model's set-up.
  CcmModelTables tables;
  tables.params = m_data.GetTable<CcmParamTable>("stGetCCMPARAM", request.parameterSet);
  tables.lut = m_data.GetTable<CcmLutTable>("stGetCCMLUT", request.lutMode, request.resolutionCode, request.lutKind,
                                            request.variantFlag, request.inkSet, request.lutType);
  tables.other = m_data.GetTable<OtherTable>("stGetOTHERTBL");
  m_inkSet = request.inkSet == 3 ? 3 : 4;
  return m_model.SetUp(tables, request.paramBlock, request.inkSet);
}

void CMS_CCM::ConvertRgb(uint8_t r, uint8_t g, uint8_t b, uint8_t inks[4]) {
  const uint8_t rgb[3] = {r, g, b};
  m_model.Convert(rgb, inks);
}

void CMS_CCM::GetRgbDefinition(CcmRgbDefinition* out) const {
  const CMS_CCM_RGBGammaDefParam& def = m_model.RgbDef;
  std::memcpy(out->matrix, def.RgbMatrix, sizeof out->matrix);
  std::memcpy(out->gamma, def.Gamma, sizeof out->gamma);
  std::memcpy(out->scale, def.Scale, sizeof out->scale);
}

}  // namespace ktrv::colourengine
