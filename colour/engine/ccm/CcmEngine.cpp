#include "CcmEngine.h"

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
  // Each table on its own, in the order the set-up needs them.
  m_paramTable = m_data.GetTable<CcmParamTable>("stGetCCMPARAM", request.parameterSet);
  m_lutTable = m_data.GetTable<CcmLutTable>("stGetCCMLUT", request.lutMode, request.resolutionCode, request.lutKind,
                                            request.variantFlag, request.inkSet, request.lutType);
  m_otherTable = m_data.GetTable<OtherTable>("stGetOTHERTBL");
  if (m_paramTable == nullptr || m_lutTable == nullptr || m_otherTable == nullptr) return 1;
  SignalEngineError(EngineError::kNotAvailable, "colour-matching engine running the conversion model");
  return 1;
}

}  // namespace ktrv::colourengine
