// Helpers shared by the ICC library tests: profile files, LittleCMS reading
// of the same bytes, and allocation failure injection.
#pragma once

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "EngineObjects.h"
#include "FailingHeap.h"
#include "FixtureGenerator.h"
#include "IccSignature.h"
#include "ProfileSource.h"

namespace icctest {

using Bytes = std::vector<uint8_t>;

// Debian's icc-profiles-free, installed by scripts/setup.
inline const char* const kSystemProfileDir = "/usr/share/color/icc";

inline std::string SystemProfile(const std::string& name) { return std::string(kSystemProfileDir) + "/" + name; }
inline std::string FixtureProfile(const std::string& name) { return std::string(KTRV_ICC_FIXTURE_DIR) + "/" + name; }

inline Bytes ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in.good()) << "missing " << path;
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// A profile image and its bounded source; the span's tags read from it.
struct Image {
  explicit Image(Bytes b) : bytes(std::move(b)), source(ICC_ProfileSource::FromMemory(bytes.data(), bytes.size())) {}
  Image(const Image&) = delete;
  Bytes bytes;
  ICC_ProfileSource source;

  // The tag's bytes, empty when absent.
  ICC_SourceSpan Tag(uint32_t signature) const {
    uint32_t offset = 0, size = 0;
    if (!iccfixtures::FindTag(bytes, signature, &offset, &size)) return ICC_SourceSpan();
    return ICC_SourceSpan(&source, offset, size);
  }
};

// LittleCMS's reading of the same bytes.
struct LcmsProfile {
  explicit LcmsProfile(const Bytes& bytes)
      : handle(cmsOpenProfileFromMem(bytes.data(), cmsUInt32Number(bytes.size()))) {}
  ~LcmsProfile() {
    if (handle != nullptr) cmsCloseProfile(handle);
  }
  LcmsProfile(const LcmsProfile&) = delete;
  cmsHPROFILE handle;
};

// The name of a parameterised test from its case's `file` (alphanumerics kept).
struct FileCaseName {
  template <class Info>
  std::string operator()(const Info& info) const {
    std::string name = info.param.file;
    for (char& ch : name) {
      if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    }
    return name;
  }
};

// Deterministic pseudo-random numbers in [0, 1).
class Random {
 public:
  explicit Random(uint64_t seed) : m_state(seed * 2862933555777941757ull + 3037000493ull) {}
  double Next() {
    m_state ^= m_state << 13;
    m_state ^= m_state >> 7;
    m_state ^= m_state << 17;
    return double(m_state >> 11) / double(uint64_t(1) << 53);
  }

 private:
  uint64_t m_state;
};

}  // namespace icctest
