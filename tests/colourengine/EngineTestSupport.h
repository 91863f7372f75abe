// Shared pieces of the colour engine tests: the engine module loaded from
// the installed driver with its exports bound, a trap for the engine's error
// reports (tests that link the engine directly), and small request builders.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ColourEngine.h"
#include "EngineErrors.h"
#include "EngineState.h"
#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/WinBase.h"
#include "platform/WinFile.h"
#include "platform/WinIcm.h"
#include "platform/WinModule.h"

namespace enginetest {

using ktrv::colourengine::EngineError;

struct EngineExports {
  OpenColorProfileFn openProfile = nullptr;
  CloseColorProfileFn closeProfile = nullptr;
  CreateColorTransformFn createTransform = nullptr;
  CreateColorTransform2Fn createTransform2 = nullptr;
  CreateColorTransformCCMFn createCcm = nullptr;
  CreateColorTransformCCMCacheFn createCcmCache = nullptr;
  CopyColorTransformHToMFn copy = nullptr;
  DeleteColorTransformFn remove = nullptr;
  DCS_GetGammaResource2Fn gamma = nullptr;
};

template <class F>
F Bind(HMODULE module, const char* name) {
  FARPROC proc = GetProcAddress(module, name);
  EXPECT_NE(proc, nullptr) << name;
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
}

inline EngineExports BindEngine(HMODULE module) {
  EngineExports x;
  x.openProfile = Bind<OpenColorProfileFn>(module, "OpenColorProfile");
  x.closeProfile = Bind<CloseColorProfileFn>(module, "CloseColorProfile");
  x.createTransform = Bind<CreateColorTransformFn>(module, "CreateColorTransform");
  x.createTransform2 = Bind<CreateColorTransform2Fn>(module, "CreateColorTransform2");
  x.createCcm = Bind<CreateColorTransformCCMFn>(module, "CreateColorTransformCCM");
  x.createCcmCache = Bind<CreateColorTransformCCMCacheFn>(module, "CreateColorTransformCCMCache");
  x.copy = Bind<CopyColorTransformHToMFn>(module, "CopyColorTransformHToM");
  x.remove = Bind<DeleteColorTransformFn>(module, "DeleteColorTransform");
  x.gamma = Bind<DCS_GetGammaResource2Fn>(module, "DCS_GetGammaResource2");
  return x;
}

// The installed driver with the engine module loaded from the driver folder.
class EngineModuleTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    m_module = LoadLibraryW(DriverFile(u"KTRVCMSC.DLL").c_str());
    ASSERT_NE(m_module, nullptr) << "error " << GetLastError();
    m_x = BindEngine(m_module);
    m_live = platform::HeapLiveBlocks();
    m_badHandles = platform::HeapBadHandleCount();
  }
  // Nothing leaked, nothing freed or locked that was not a live block.
  void ExpectHeapAsBefore() {
    EXPECT_EQ(platform::HeapLiveBlocks(), m_live);
    EXPECT_EQ(platform::HeapBadHandleCount(), m_badHandles);
  }
  void TearDown() override {
    if (m_module != nullptr) {
      EXPECT_TRUE(FreeLibrary(m_module));
    }
    InstalledDriverTest::TearDown();
  }

  // Copies a file of the driver folder to a Windows path, making its folder.
  static void CopyDriverFile(std::u16string_view name, const std::u16string& to) {
    SHCreateDirectoryExW(nullptr, to.substr(0, to.find_last_of(u'\\')).c_str(), nullptr);
    ASSERT_TRUE(CopyFileW(DriverFile(name).c_str(), to.c_str(), FALSE)) << GetLastError();
  }

  HMODULE m_module = nullptr;
  EngineExports m_x;
  std::size_t m_live = 0;
  std::size_t m_badHandles = 0;
};

// The engine linked into the test, started from the installed module's
// resources (no data-module path) or, by StartFromCodeModule, as its code
// module would start it.
class LinkedEngineTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    m_resources = LoadLibraryExW(DriverFile(u"KTRVCMSC.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(m_resources, nullptr);
    // A data-file handle has no file name, which start-up refuses: the
    // engine takes it for its resources alone, without a data-module path.
    ktrv::colourengine::UseEngineModule(m_resources);
  }
  void TearDown() override {
    ktrv::colourengine::ResetEngineState();
    if (m_resources != nullptr) FreeLibrary(m_resources);
    InstalledDriverTest::TearDown();
  }
  // Starts the engine as its code module would, with the data-module path.
  HMODULE StartFromCodeModule() {
    HMODULE code = LoadLibraryW(DriverFile(u"KTRVCMSC.DLL").c_str());
    EXPECT_NE(code, nullptr);
    EXPECT_TRUE(ktrv::colourengine::StartEngine(code));
    return code;
  }

  HMODULE m_resources = nullptr;
};

// Collects the engine's error reports while it lives (tests that link the
// engine itself).
class ErrorTrap {
 public:
  struct Report {
    EngineError error;
    std::string detail;
  };

  ErrorTrap() { ktrv::colourengine::SetEngineErrorSink(&ErrorTrap::Receive, this); }
  ~ErrorTrap() { ktrv::colourengine::SetEngineErrorSink(nullptr, nullptr); }
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

  const std::vector<Report>& Reports() const { return m_reports; }
  // Whether a report of `error` was made (whose detail contains `part`).
  bool Has(EngineError error, const char* part = "") const {
    for (const Report& r : m_reports) {
      if (r.error == error && r.detail.find(part) != std::string::npos) return true;
    }
    return false;
  }
  void Clear() { m_reports.clear(); }

 private:
  static void Receive(void* context, EngineError error, const char* detail) {
    static_cast<ErrorTrap*>(context)->m_reports.push_back({error, detail});
  }
  std::vector<Report> m_reports;
};

// Big-endian bytes of a 32-bit word, as a request carries it.
inline void PutBigEndian(void* at, uint32_t value) {
  unsigned char* p = static_cast<unsigned char*>(at);
  p[0] = static_cast<unsigned char>(value >> 24);
  p[1] = static_cast<unsigned char>(value >> 16);
  p[2] = static_cast<unsigned char>(value >> 8);
  p[3] = static_cast<unsigned char>(value);
}

inline uint32_t FloatBits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// An enabled request for 600 x 600 dpi, four inks, whose parameter block
// carries merge mode 0, gamma 2.2 and the marker big-endian, as a caller
// sends it.
inline CcmTransformParams BigEndianRequest() {
  CcmTransformParams p{};
  p.enable = 1;
  p.xResolution = 600;
  p.yResolution = 600;
  p.lutKind = 1;
  p.inkSet = 4;
  PutBigEndian(&p.paramBlock.mergeMode, FloatBits(0.0f));
  PutBigEndian(&p.paramBlock.gammaScale[0][0], FloatBits(2.2f));
  PutBigEndian(&p.paramBlock.marker, CCM_PARAM_MARKER);
  PutBigEndian(&p.paramBlock.viewingWhiteXy[0], FloatBits(0.3457f));
  p.paramBlock.hueShift[0] = 7;  // a byte field: never reordered
  return p;
}

// A calibrated-RGB logical colour space without a file name: the sRGB
// colorants (D50) in 2.30 and one gamma for all three channels in 16.16.
inline LOGCOLORSPACEA CalibratedRgbSpace(double gamma) {
  LOGCOLORSPACEA s{};
  s.lcsSignature = LCS_SIGNATURE;
  s.lcsVersion = 0x400;
  s.lcsSize = sizeof s;
  s.lcsCSType = LCS_CALIBRATED_RGB;
  const double colorants[3][3] = {{0.4361, 0.2225, 0.0139}, {0.3851, 0.7169, 0.0971}, {0.1431, 0.0606, 0.7141}};
  CIEXYZ* ends[3] = {&s.lcsEndpoints.ciexyzRed, &s.lcsEndpoints.ciexyzGreen, &s.lcsEndpoints.ciexyzBlue};
  for (int c = 0; c < 3; ++c) {
    ends[c]->ciexyzX = FXPT2DOT30(colorants[c][0] * (1 << 30));
    ends[c]->ciexyzY = FXPT2DOT30(colorants[c][1] * (1 << 30));
    ends[c]->ciexyzZ = FXPT2DOT30(colorants[c][2] * (1 << 30));
  }
  s.lcsGammaRed = s.lcsGammaGreen = s.lcsGammaBlue = DWORD(gamma * 65536);
  return s;
}

// The bytes of any record.
template <class T>
std::vector<unsigned char> BytesOf(const T& record) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(&record);
  return std::vector<unsigned char>(p, p + sizeof(T));
}

// The built-in profile as the build generated it.
inline std::vector<unsigned char> ReadGeneratedSrgb() {
  std::ifstream in(KTRV_SRGB_PROFILE, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace enginetest
