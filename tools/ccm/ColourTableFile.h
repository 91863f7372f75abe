// The colour data tables for the conversion-model commands, benchmarks and
// tests: the table image the build generates for KTRVCMDT (the module
// carries the same bytes), read from its file, and the three tables a
// request selects from it, by the module's own selection rules.
#pragma once

#include <string>
#include <vector>

#include "ConversionModel.h"
#include "TableImage.h"

namespace ktrvccm {

// The image this build generated.
const char* DefaultTableImagePath();

class ColourTableFile {
 public:
  // False with `error` set when the file cannot be read or is not an image.
  bool Load(const std::string& path, std::string& error);
  const ktrv::colourdata::TableImage* Image() const { return m_image; }

 private:
  std::vector<double> m_storage;  // doubles, for the image's alignment
  const ktrv::colourdata::TableImage* m_image = nullptr;
};

// What a transform request selects; the defaults are a 600 dpi four-ink request.
struct TableRequest {
  int parameterSet = 0;  // selector 0..2 (1 and 2: the second table)
  int lutMode = 0;
  int resolutionCode = 1;
  int lutKind = 1;
  int variantFlag = 0;
  int inkSet = 4;
  int lutType = 0;
};

// The parameter, lookup and miscellaneous tables for `request`; the lookup
// table is null for a resolution code outside 0..3.
ktrv::colourengine::CcmModelTables SelectTables(const ktrv::colourdata::TableImage& image,
                                                const TableRequest& request);

}  // namespace ktrvccm
