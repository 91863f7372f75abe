#include "TableManager.h"

#include <cstddef>
#include <new>

#include "platform/WinBase.h"

// The image file produced by the generator, carried by ColourTablesImage.S.
extern "C" {
__attribute__((visibility("hidden"))) extern const unsigned char ktrv_colour_table_image[];
__attribute__((visibility("hidden"))) extern const unsigned char ktrv_colour_table_image_end[];
}

namespace ktrv::colourdata {

const TableImage* EmbeddedImage() {
  auto size = static_cast<std::size_t>(ktrv_colour_table_image_end - ktrv_colour_table_image);
  if (size != sizeof(TableImage)) return nullptr;
  return reinterpret_cast<const TableImage*>(ktrv_colour_table_image);
}

}  // namespace ktrv::colourdata

namespace {

using namespace ktrv::colourdata;

// Unguarded, as the module's users call it one request at a time.
CMS_TableManager* g_instance = nullptr;

}  // namespace

CMS_TableManager* CMS_TableManager::Instance() {
  if (g_instance) return g_instance;
  const TableImage* image = EmbeddedImage();
  if (!image) return nullptr;
  g_instance = new (std::nothrow) CMS_TableManager(*image);
  if (!g_instance) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return g_instance;
}

void CMS_TableManager::DestroyInstance() { delete g_instance; }

CMS_TableManager::CMS_TableManager(const TableImage& image) {
  m_other = &image.other;
  m_ccmParam[0] = &image.ccmParam[0];
  m_ccmParam[1] = &image.ccmParam[1];
  for (int i = 0; i < 4; ++i) {
    m_black[i] = &image.black[i];
    m_filterConf[i] = &image.filterConf;
  }
  for (int n = 0; n < kCombinations; ++n) {
    Combination c = DecodeCombination(n);
    int pair = ShippedLutPair(c);
    for (int variant = 0; variant < 2; ++variant) {
      m_ccmLutThreeInks[4 * n + variant] = &image.ccmLut[kLutSetThreeInks][2 * pair + variant];
      m_ccmLutFourInks[4 * n + variant] = &image.ccmLut[kLutSetFourInks][2 * pair + variant];
    }
    int table = ShippedCalibrationTable(c);
    m_datarfC[n] = &image.datarfC[table];
    m_convert[n] = &image.convert[table];
    m_gradatDensity[n] = &image.gradatDensity[table];
    m_targetDensity[n] = &image.targetDensity[table];
  }
}

CMS_TableManager::~CMS_TableManager() {
  if (g_instance == this) g_instance = nullptr;
}

const BlackTable* CMS_TableManager::Black(int index) const { return m_black[index >= 0 && index <= 2 ? index : 3]; }

const CcmParamTable* CMS_TableManager::CcmParam(int selector) const {
  return m_ccmParam[selector == 1 || selector == 2 ? 1 : 0];
}

const FilterConfTable* CMS_TableManager::FilterConf(int index) const {
  return m_filterConf[index >= 1 && index <= 3 ? index : 0];
}

const CcmLutTable* CMS_TableManager::CcmLut(int mode, int resolutionCode, int kind, int variantFlag, int inkSet,
                                            int type) const {
  int slot = LutSlot(mode, resolutionCode, kind, variantFlag, type);
  if (slot < 0 || slot >= kLutSlots) return nullptr;
  return inkSet == 3 ? m_ccmLutThreeInks[slot] : m_ccmLutFourInks[slot];
}

namespace {

template <typename Table>
const Table* CalibrationSlot(const Table* const (&slots)[kCombinations], int mode, int resolutionCode, int kind,
                             int type) {
  int n = CombinationNumber(mode, resolutionCode, kind, type);
  if (n < 0 || n >= kCombinations) return nullptr;
  return slots[n];
}

}  // namespace

const DatarfCTable* CMS_TableManager::DatarfC(int mode, int resolutionCode, int kind, int type) const {
  return CalibrationSlot(m_datarfC, mode, resolutionCode, kind, type);
}

const ConvertTable* CMS_TableManager::Convert(int mode, int resolutionCode, int kind, int type) const {
  return CalibrationSlot(m_convert, mode, resolutionCode, kind, type);
}

const GradatDensityTable* CMS_TableManager::GradatDensity(int mode, int resolutionCode, int kind, int type) const {
  return CalibrationSlot(m_gradatDensity, mode, resolutionCode, kind, type);
}

const TargetDensityTable* CMS_TableManager::TargetDensity(int mode, int resolutionCode, int kind, int type) const {
  return CalibrationSlot(m_targetDensity, mode, resolutionCode, kind, type);
}
