// Shared pieces of the conversion-model tests: the colour table image this
// build generated, a model set up from it, an error trap, and a made-up
// gamut whose leaves are known exactly.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ColourMaths.h"
#include "ColourTableFile.h"
#include "ConversionModel.h"
#include "EngineErrors.h"

namespace ccmtest {

using namespace ktrv::colourengine;

// The generated table image, read once.
inline const ktrv::colourdata::TableImage& Tables() {
  static ktrvccm::ColourTableFile* file = [] {
    auto* f = new ktrvccm::ColourTableFile();
    std::string error;
    if (!f->Load(ktrvccm::DefaultTableImagePath(), error)) ADD_FAILURE() << error;
    return f;
  }();
  if (file->Image() == nullptr) std::abort();
  return *file->Image();
}

inline CcmModelTables TablesFor(const ktrvccm::TableRequest& request) { return SelectTables(Tables(), request); }

// A model set up for a request (four inks at 600 dpi unless told), or null
// with a failure recorded.
inline std::unique_ptr<CcmModel> MakeModel(const ktrvccm::TableRequest& request = {},
                                           const CcmParamBlock* caller = nullptr) {
  std::unique_ptr<CcmModel> model(new (std::nothrow) CcmModel());
  if (model == nullptr || model->SetUp(TablesFor(request), caller, request.inkSet) != 0) {
    ADD_FAILURE() << "model set-up failed";
    return nullptr;
  }
  return model;
}

// Collects the engine's error reports while it lives.
class ErrorTrap {
 public:
  ErrorTrap() {
    SetEngineErrorSink(&ErrorTrap::Sink, this);
    ResetLastEngineError();
  }
  ~ErrorTrap() { SetEngineErrorSink(nullptr, nullptr); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool Has(EngineError error, const char* detailPart = "") const {
    for (const auto& e : m_errors) {
      if (e.first == error && e.second.find(detailPart) != std::string::npos) return true;
    }
    return false;
  }
  bool Empty() const { return m_errors.empty(); }

 private:
  static void Sink(void* context, EngineError error, const char* detail) {
    static_cast<ErrorTrap*>(context)->m_errors.emplace_back(error, detail);
  }
  std::vector<std::pair<EngineError, std::string>> m_errors;
};

// A made-up gamut in the working space: white (100, 0, 0), black (0, 0, 0)
// and rings 1..9 as regular polygons at L = 100 - 10 r of radius
// radius(r), vertex j at hue (j / size) x 2 + hueOffset. A leaf at a vertex
// hue holds the ring radii exactly.
class ConeGamut : public CMS_CCM_GamutDef {
 public:
  explicit ConeGamut(const std::vector<float>& radius = {8, 16, 24, 32, 40, 32, 24, 16, 8}, float hueOffset = 0.0f) {
    const float white[3] = {100, 0, 0}, black[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) White[i] = white[i], Black[i] = black[i];
    LRange = 1.0f;
    int sample = 0;
    for (int r = 1; r <= 9; ++r) {
      const int size = RingSizes[r];
      for (int j = 0; j < size; ++j) {
        const float hue = float(2.0 * j / size) + hueOffset;
        float a, b;
        HueToAb(hue, radius[r - 1], &a, &b);
        Samples[sample][0] = 100.0f - 10.0f * r;
        Samples[sample][1] = a;
        Samples[sample][2] = b;
        ++sample;
      }
    }
    BuildRings();
  }
};

// Whether (C, L) lies in the leaf or within `tolerance` of its boundary.
inline bool InsideOrOnLeaf(const CMS_CCM_HueGamut& leaf, float chroma, float lightness, float tolerance = 1e-3f) {
  float c = chroma, l = lightness;
  if (leaf.NearestBoundaryPoint(&c, &l) != 1) return true;
  return std::hypot(c - chroma, l - lightness) <= tolerance;
}

inline float Distance(const float a[3], const float b[3]) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

}  // namespace ccmtest
