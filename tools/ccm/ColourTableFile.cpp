#include "ColourTableFile.h"

#include <fstream>

#include "TableSelection.h"

namespace ktrvccm {

using ktrv::colourdata::TableImage;

const char* DefaultTableImagePath() { return KTRV_COLOUR_TABLE_IMAGE; }

bool ColourTableFile::Load(const std::string& path, std::string& error) {
  m_image = nullptr;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error = "cannot open the colour table image " + path;
    return false;
  }
  if (in.tellg() != std::streamoff(sizeof(TableImage))) {
    error = path + " is not a colour table image (" + std::to_string(sizeof(TableImage)) + " bytes)";
    return false;
  }
  m_storage.assign(sizeof(TableImage) / sizeof(double) + 1, 0.0);
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(m_storage.data()), sizeof(TableImage))) {
    error = "cannot read " + path;
    return false;
  }
  m_image = reinterpret_cast<const TableImage*>(m_storage.data());
  return true;
}

ktrv::colourengine::CcmModelTables SelectTables(const TableImage& image, const TableRequest& request) {
  using namespace ktrv::colourdata;
  ktrv::colourengine::CcmModelTables tables;
  tables.params = &image.ccmParam[request.parameterSet == 1 || request.parameterSet == 2 ? 1 : 0];
  tables.other = &image.other;
  const int n = CombinationNumber(request.lutMode, request.resolutionCode, request.lutKind, request.lutType);
  if (n >= 0) {
    const int pair = ShippedLutPair(DecodeCombination(n));
    const int set = request.inkSet == 3 ? kLutSetThreeInks : kLutSetFourInks;
    tables.lut = &image.ccmLut[set][2 * pair + (request.variantFlag != 0 ? 1 : 0)];
  }
  return tables;
}

}  // namespace ktrvccm
