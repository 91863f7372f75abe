// The table directory of the colour data module: one process-wide object of
// pointers into the embedded table image, filled from the shipped directory
// when it is made. It lives from `getinst` to `delinst`; the tables it points
// to live as long as the module.
#pragma once

#include "ColourDataTables.h"
#include "TableImage.h"
#include "TableSelection.h"

class CMS_TableManager {
 public:
  // The singleton, made on first use; null when it cannot be allocated (last
  // error ERROR_NOT_ENOUGH_MEMORY) or the module carries no valid table image.
  static CMS_TableManager* Instance();
  // Destroys the singleton if there is one (the module is going away).
  static void DestroyInstance();

  virtual ~CMS_TableManager();

  const OtherTable* Other() const { return m_other; }
  const BlackTable* Black(int index) const;
  const CcmParamTable* CcmParam(int selector) const;
  const FilterConfTable* FilterConf(int index) const;
  // Null for a resolution code outside 0..3 and for never-filled slots.
  const CcmLutTable* CcmLut(int mode, int resolutionCode, int kind, int variantFlag, int inkSet, int type) const;
  const DatarfCTable* DatarfC(int mode, int resolutionCode, int kind, int type) const;
  const ConvertTable* Convert(int mode, int resolutionCode, int kind, int type) const;
  const GradatDensityTable* GradatDensity(int mode, int resolutionCode, int kind, int type) const;
  const TargetDensityTable* TargetDensity(int mode, int resolutionCode, int kind, int type) const;

  CMS_TableManager(const CMS_TableManager&) = delete;
  CMS_TableManager& operator=(const CMS_TableManager&) = delete;

 private:
  explicit CMS_TableManager(const ktrv::colourdata::TableImage& image);

  static constexpr int kLutSlots = 4 * ktrv::colourdata::kCombinations;

  const OtherTable* m_other = nullptr;
  const CcmParamTable* m_ccmParam[2] = {};
  const BlackTable* m_black[4] = {};
  const CcmLutTable* m_ccmLutThreeInks[kLutSlots] = {};
  const CcmLutTable* m_ccmLutFourInks[kLutSlots] = {};
  const FilterConfTable* m_filterConf[4] = {};
  const DatarfCTable* m_datarfC[ktrv::colourdata::kCombinations] = {};
  const ConvertTable* m_convert[ktrv::colourdata::kCombinations] = {};
  const GradatDensityTable* m_gradatDensity[ktrv::colourdata::kCombinations] = {};
  const TargetDensityTable* m_targetDensity[ktrv::colourdata::kCombinations] = {};
};

namespace ktrv::colourdata {
// The image linked into the module; null when its size does not match.
const TableImage* EmbeddedImage();
}  // namespace ktrv::colourdata
