// The colour engine module as its callers use it: loaded from the installed
// driver through the platform loader, with the colour data module it loads
// and frees on every call, identity transforms handed out, copied and
// deleted under the counting heap, and the refusals at start-up.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BlackTables.h"
#include "ColourMaths.h"
#include "EngineTestSupport.h"
#include "platform/Control.h"
#include "platform/WinString.h"

namespace {

using enginetest::EngineModuleTest;

constexpr uint32_t kIdentityBlockBytes = 81776;
const char kDensityText[] =
    "0.08,0.24,0.40,0.70,1.00,1.28,1.55, 0.08,0.24,0.40,0.70,1.00,1.28,1.55,"
    "0.02,0.21,0.40,0.70,1.00,1.28,1.55, 0.08,0.24,0.40,0.73,1.05,1.33,1.60, 0,0,0,0";

bool IsIdentity(const unsigned char* curves) {
  for (unsigned i = 0; i < GAMMA_RESOURCE_BYTES; ++i) {
    if (curves[i] != (i & 0xFF)) return false;
  }
  return true;
}

bool DataModuleLoaded() { return GetModuleHandleW(u"KTRVCMDT.DLL") != nullptr; }

// Whether the dynamic linker still has the file mapped: a module that is gone
// from the platform's list but still mapped would keep its statics.
bool IsMapped(const std::u16string& winPath) {
  char* real = ::realpath(platform::MapPath(winPath).c_str(), nullptr);
  if (real == nullptr) return false;
  void* handle = ::dlopen(real, RTLD_NOW | RTLD_NOLOAD);
  ::free(real);
  if (handle != nullptr) ::dlclose(handle);
  return handle != nullptr;
}

// A calibration request that needs no measurements: it succeeds only when
// the calibration unit could be made, that is when the data module loaded.
int UncalibratedRequest(const enginetest::EngineExports& x) {
  DcsGammaParams params{};
  params.XDpi = 600;
  params.YDpi = 600;
  params.CalibrationKind = 3;
  unsigned char curves[GAMMA_RESOURCE_BYTES] = {};
  const int result = x.gamma(&params, kDensityText, curves);
  EXPECT_TRUE(IsIdentity(curves));
  return result;
}

class EngineModule : public EngineModuleTest {
 protected:
  HGLOBAL IdentityTransform() {
    CcmTransformParams params{};
    return m_x.createCcm(&params, nullptr, 0);
  }
};

TEST_F(EngineModule, PairIsLoadedAndFreedOnEveryCall) {
  const int baseline = platform::LoadedModuleCount();
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Each call loads the data module, makes and destroys its directory, and
    // frees it again, so its statics start afresh on the next call.
    EXPECT_EQ(UncalibratedRequest(m_x), DCS_RESULT_OK);
    EXPECT_FALSE(DataModuleLoaded());
    EXPECT_FALSE(IsMapped(DriverFile(u"KTRVCMDT.DLL")));
    CcmTransformParams request = enginetest::BigEndianRequest();
    HGLOBAL transform = m_x.createCcm(&request, nullptr, 0);
    EXPECT_NE(transform, nullptr);
    EXPECT_TRUE(m_x.remove(transform));
    EXPECT_FALSE(DataModuleLoaded());
    EXPECT_EQ(platform::LoadedModuleCount(), baseline);
    // And the engine itself goes and comes back.
    ASSERT_TRUE(FreeLibrary(m_module));
    EXPECT_EQ(GetModuleHandleW(u"KTRVCMSC.DLL"), nullptr);
    EXPECT_FALSE(IsMapped(DriverFile(u"KTRVCMSC.DLL")));
    EXPECT_EQ(platform::LoadedModuleCount(), baseline - 1);
    m_module = LoadLibraryW(DriverFile(u"KTRVCMSC.DLL").c_str());
    ASSERT_NE(m_module, nullptr);
    m_x = enginetest::BindEngine(m_module);
  }
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, EveryLoadFindsTheDataModuleBesideItself) {
  // The same engine in two folders, the data module only in the first: the
  // path is rebuilt by each load's start-up.
  ASSERT_TRUE(FreeLibrary(m_module));
  m_module = nullptr;
  CopyDriverFile(u"KTRVCMSC.DLL", u"C:\\EngineA\\KTRVCMSC.DLL");
  CopyDriverFile(u"KTRVCMDT.DLL", u"C:\\EngineA\\KTRVCMDT.DLL");
  CopyDriverFile(u"KTRVCMSC.DLL", u"C:\\EngineB\\KTRVCMSC.DLL");
  struct Case {
    const char16_t* engine;
    int result;
  } cases[] = {{u"C:\\EngineA\\KTRVCMSC.DLL", DCS_RESULT_OK},
               {u"C:\\EngineB\\KTRVCMSC.DLL", DCS_RESULT_FAILED},
               {u"C:\\EngineA\\KTRVCMSC.DLL", DCS_RESULT_OK}};
  for (const Case& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.engine));
    HMODULE module = LoadLibraryW(c.engine);
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(UncalibratedRequest(enginetest::BindEngine(module)), c.result);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST_F(EngineModule, LoadIsRefusedWithoutTheDataModuleName) {
  const std::u16string variant = u"C:\\Variant\\KTRVCMSC.DLL";
  SHCreateDirectoryExW(nullptr, u"C:\\Variant", nullptr);
  ASSERT_TRUE(CopyFileW(DriverFile(u"KTRVCMSC.DLL").c_str(), u"C:\\Variant\\ORIGINAL.DLL", FALSE));
  std::filesystem::copy_file(std::string(KTRV_COLOURENGINE_VARIANT_DIR) + "/KTRVCMSC.DLL", platform::MapPath(variant));
  // The variant differs only in the name of that resource.
  HMODULE original = LoadLibraryW(u"C:\\Variant\\ORIGINAL.DLL");
  EXPECT_NE(original, nullptr);
  if (original != nullptr) {
    EXPECT_TRUE(FreeLibrary(original));
  }
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(variant.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
  EXPECT_EQ(GetModuleHandleW(variant.c_str()), nullptr);
}

TEST_F(EngineModule, LoadIsRefusedWhenThePathDoesNotFit) {
  // The engine and the data module have names of the same length, so both
  // paths fit or neither does: 259 characters do, 260 do not.
  struct Case {
    std::size_t length;
    bool loads;
  } cases[] = {{259, true}, {260, false}, {300, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    std::u16string folder = u"C:\\L" + std::u16string(c.length - 4 - 13, u'x');
    // Linux folder names are limited: split the folder every 100 characters.
    for (std::size_t at = 100; at < folder.size(); at += 100) folder[at] = u'\\';
    const std::u16string engine = folder + u"\\KTRVCMSC.DLL";
    ASSERT_EQ(engine.size(), c.length);
    CopyDriverFile(u"KTRVCMSC.DLL", engine);
    CopyDriverFile(u"KTRVCMDT.DLL", folder + u"\\KTRVCMDT.DLL");
    SetLastError(0);
    HMODULE module = LoadLibraryW(engine.c_str());
    EXPECT_EQ(module != nullptr, c.loads) << GetLastError();
    if (module == nullptr) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
      continue;
    }
    EXPECT_EQ(UncalibratedRequest(enginetest::BindEngine(module)), DCS_RESULT_OK);
    EXPECT_TRUE(FreeLibrary(module));
  }
}

TEST_F(EngineModule, IdentityTransformIsCopiedAndDeleted) {
  HGLOBAL handle = IdentityTransform();
  ASSERT_NE(handle, nullptr);
  DWORD size = 0;
  ASSERT_TRUE(m_x.copy(handle, nullptr, &size));
  EXPECT_EQ(size, kIdentityBlockBytes);

  // One byte short: nothing is copied.
  std::vector<unsigned char> memory(size + 16, 0xAA);
  DWORD shortSize = size - 1;
  EXPECT_FALSE(m_x.copy(handle, memory.data() + 3, &shortSize));
  EXPECT_EQ(std::vector<unsigned char>(memory.size(), 0xAA), memory);
  // Neither without a destination or a size.
  DWORD fullSize = size;
  EXPECT_FALSE(m_x.copy(handle, nullptr, &fullSize));
  EXPECT_FALSE(m_x.copy(handle, memory.data(), nullptr));

  // Whatever a consumer left in the block's consumer area, a copy's is zero.
  ColorTransformBlock* source = static_cast<ColorTransformBlock*>(GlobalLock(handle));
  ASSERT_NE(source, nullptr);
  std::memset(source->consumerArea, 0x5C, sizeof source->consumerArea);
  unsigned char* copy = memory.data() + 3;  // at an odd address
  ASSERT_TRUE(m_x.copy(handle, copy, &fullSize));
  std::memset(source->consumerArea, 0, sizeof source->consumerArea);
  GlobalUnlock(handle);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(memory[i], 0xAA);
  for (std::size_t i = 3 + size; i < memory.size(); ++i) EXPECT_EQ(memory[i], 0xAA) << i;
  ColorTransformBlock header;
  std::memcpy(&header, copy, sizeof header);
  for (unsigned char b : header.consumerArea) ASSERT_EQ(b, 0);
  // The copy is re-based for where it lies.
  const uint64_t base = reinterpret_cast<uintptr_t>(copy);
  EXPECT_EQ(header.stages, base + TRANSFORM_HEADER_BYTES);
  EXPECT_EQ(header.tablePtr[0], base + offsetof(ColorTransformBlock, colorantTable));
  EXPECT_EQ(header.workArea1, base + TRANSFORM_HEADER_BYTES + TRANSFORM_STAGE_BYTES);
  EXPECT_EQ(header.reserved2776, 0u);
  EXPECT_EQ(header.totalSize, kIdentityBlockBytes);
  EXPECT_EQ(header.stageCount, 1u);

  EXPECT_TRUE(m_x.remove(handle));
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, IdentityTransformCarriesThreeColorantBlackTables) {
  HGLOBAL handle = IdentityTransform();
  ASSERT_NE(handle, nullptr);
  const ColorTransformBlock* b = static_cast<const ColorTransformBlock*>(GlobalLock(handle));
  EXPECT_EQ(b->built, 0);
  // BKTBL[0] (flags 0x6) with keep-black 0: 0x4 cleared, three colorants.
  // Its curves are the default black curve and a limit of 638 throughout.
  EXPECT_EQ(b->flags, 0x2u);
  EXPECT_EQ(b->colorants, 3u);
  for (int i = 0; i < 256; ++i) {
    SCOPED_TRACE(i);
    for (int c = 0; c < 4; ++c) ASSERT_EQ(b->colorantTable[c][i], i);
    ASSERT_EQ(b->blackCurve[i], ktrv::colourengine::kDefaultBlackLevels[i] * 257);
    ASSERT_EQ(b->inkLimitCurve[i], 638);
    ASSERT_EQ(b->brightnessTable[i], i);
    ASSERT_EQ(b->contrastTable[i], i);
  }
  EXPECT_EQ(b->blackCurve[89], 0);
  EXPECT_EQ(b->blackCurve[255], 170 * 257);
  GlobalUnlock(handle);
  EXPECT_TRUE(m_x.remove(handle));
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, DefaultBlackCurveIsTheDataModules) {
  // The colour data carries the engine's default curve in every black table.
  HMODULE data = LoadLibraryW(DriverFile(u"KTRVCMDT.DLL").c_str());
  ASSERT_NE(data, nullptr);
  auto getinst = enginetest::Bind<getinstFn>(data, "getinst");
  auto delinst = enginetest::Bind<delinstFn>(data, "delinst");
  auto black = enginetest::Bind<stGetBKTBLFn>(data, "stGetBKTBL");
  CMS_TableManager* instance = getinst();
  for (int t = 0; t < 4; ++t) {
    const BlackTable* table = black(instance, t);
    ASSERT_NE(table, nullptr);
    for (int i = 0; i < 256; ++i) ASSERT_EQ(table->blackCurve[i], ktrv::colourengine::kDefaultBlackLevels[i] * 257);
  }
  delinst(instance);
  EXPECT_TRUE(FreeLibrary(data));
}

TEST_F(EngineModule, DeleteFreesTheConsumerHandles) {
  struct Case {
    const char* name;
    bool fixed, movable, same;
  } cases[] = {{"none", false, false, false},
               {"fixed at 2720", true, false, false},
               {"movable at 2728", false, true, false},
               {"both", true, true, false},
               {"one handle in both places", true, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL handle = IdentityTransform();
    ASSERT_NE(handle, nullptr);
    unsigned char* block = static_cast<unsigned char*>(GlobalLock(handle));
    const uint64_t fixed = c.fixed ? reinterpret_cast<uintptr_t>(GlobalAlloc(GMEM_FIXED, 64)) : 0;
    HGLOBAL movableHandle = c.movable ? GlobalAlloc(GMEM_MOVEABLE, 64) : nullptr;
    if (movableHandle != nullptr) GlobalLock(movableHandle);  // a consumer may leave it locked
    const uint64_t movable = reinterpret_cast<uintptr_t>(movableHandle);
    std::memcpy(block + TRANSFORM_CONSUMER_HANDLE1_OFFSET, &fixed, 8);
    std::memcpy(block + TRANSFORM_CONSUMER_HANDLE2_OFFSET, c.same ? &fixed : &movable, 8);
    GlobalUnlock(handle);
    EXPECT_TRUE(m_x.remove(handle));
    ExpectHeapAsBefore();
  }
  EXPECT_FALSE(m_x.remove(nullptr));
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, PrinterTransformReordersTheRequest) {
  // The request's block is turned to native order, as the caller sees it.
  CcmTransformParams request = enginetest::BigEndianRequest();
  const std::vector<unsigned char> original = enginetest::BytesOf(request);
  SetLastError(0);
  HGLOBAL first = m_x.createCcm(&request, nullptr, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(GetLastError(), 0u);
  EXPECT_EQ(request.paramBlock.marker, CCM_PARAM_MARKER);
  EXPECT_EQ(request.paramBlock.gammaScale[0][0], 2.2f);
  // Calling again with the record unchanged turns it back.
  HGLOBAL second = m_x.createCcmCache(&request, nullptr, 0, 1, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(enginetest::BytesOf(request), original);
  EXPECT_TRUE(m_x.remove(first));
  EXPECT_TRUE(m_x.remove(second));
  EXPECT_EQ(m_x.createCcm(nullptr, nullptr, 0), nullptr);
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, IdentityRequestsWithToneAdjustAndCache) {
  struct Case {
    const char* name;
    ToneAdjust adjust;
    bool withAdjust;
    INT precompute;
    bool made;
  } cases[] = {
      {"no adjustment", {}, false, 0, true},
      {"zero adjustment", {0, 0, {0, 0}}, true, 0, true},
      {"precompute", {}, false, 1, true},
      {"brightness", {20, 0, {0, 0}}, true, 0, true},
      {"contrast", {0, -50, {0, 0}}, true, 1, true},
      {"both, beyond their range", {-130, 100, {0, 0}}, true, 0, true},
  };
  const std::u16string cacheFile = u"C:\\Users\\User\\AppData\\Local\\KTRVCMS0.BIN";
  const std::string cachePath = platform::Utf16ToUtf8(cacheFile);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CcmTransformParams params{};
    params.xResolution = 1200;
    params.yResolution = 600;
    SetLastError(0);
    HGLOBAL handle =
        m_x.createCcmCache(&params, c.withAdjust ? &c.adjust : nullptr, 0, c.precompute, cachePath.c_str());
    EXPECT_EQ(handle != nullptr, c.made);
    EXPECT_EQ(GetLastError(), 0u);
    EXPECT_TRUE(WinFileExists(cacheFile));
    if (handle == nullptr) continue;
    const ColorTransformBlock* b = static_cast<const ColorTransformBlock*>(GlobalLock(handle));
    EXPECT_EQ(b->totalSize, kIdentityBlockBytes);
    EXPECT_EQ(b->precompute, c.precompute != 0 ? 1u : 0u);
    // The tone tables follow the adjustment, which the block keeps as given.
    const ToneAdjust tone = c.withAdjust ? c.adjust : ToneAdjust{};
    EXPECT_EQ(b->brightness, tone.brightness);
    EXPECT_EQ(b->contrast, tone.contrast);
    uint8_t brightness[256], contrast[256];
    ktrv::colourengine::BrightnessCurve(tone.brightness, brightness);
    ktrv::colourengine::ContrastCurve(tone.contrast, contrast);
    EXPECT_EQ(std::memcmp(b->brightnessTable, brightness, 256), 0);
    EXPECT_EQ(std::memcmp(b->contrastTable, contrast, 256), 0);
    GlobalUnlock(handle);
    EXPECT_TRUE(m_x.remove(handle));
  }
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, OpenAndCloseProfiles) {
  const std::vector<unsigned char> srgb = enginetest::ReadGeneratedSrgb();
  ASSERT_FALSE(srgb.empty());
  WriteWinFile(u"C:\\Profiles\\mine.icc", std::string(srgb.begin(), srgb.end()));
  WriteWinFile(u"C:\\Profiles\\empty.icc", "");
  std::vector<unsigned char> buffer = srgb;
  char path[] = "C:\\Profiles\\mine.icc";
  char emptyFile[] = "C:\\Profiles\\empty.icc";
  char missing[] = "C:\\Profiles\\missing.icc";
  char emptyPath[] = "";
  struct Case {
    const char* name;
    PROFILE profile;
    bool opened;
    std::size_t size;
  } cases[] = {
      {"memory", {PROFILE_MEMBUFFER, buffer.data(), DWORD(buffer.size())}, true, srgb.size()},
      {"part of the memory", {PROFILE_MEMBUFFER, buffer.data(), 200}, true, 200},
      {"file", {PROFILE_FILENAME, path, DWORD(sizeof path)}, true, srgb.size()},
      {"empty file", {PROFILE_FILENAME, emptyFile, 1}, true, 0},
      {"missing file", {PROFILE_FILENAME, missing, DWORD(sizeof missing)}, false, 0},
      {"empty path", {PROFILE_FILENAME, emptyPath, 1}, false, 0},
      {"size 0", {PROFILE_MEMBUFFER, buffer.data(), 0}, false, 0},
      {"no data", {PROFILE_MEMBUFFER, nullptr, 100}, false, 0},
      {"other type", {3, buffer.data(), DWORD(buffer.size())}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL handle = m_x.openProfile(&c.profile);
    ASSERT_EQ(handle != nullptr, c.opened);
    if (handle == nullptr) continue;
    EXPECT_EQ(GlobalSize(handle), c.size);
    EXPECT_EQ(std::memcmp(GlobalLock(handle), srgb.data(), c.size), 0);
    GlobalUnlock(handle);
    EXPECT_TRUE(m_x.closeProfile(handle));
  }
  EXPECT_EQ(m_x.openProfile(nullptr), nullptr);
  EXPECT_FALSE(m_x.closeProfile(nullptr));
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, ProfileTransformsFromLoadedChains) {
  // A chain whose profiles all load gives a transform; any other fails.
  const std::vector<unsigned char> srgb = enginetest::ReadGeneratedSrgb();
  std::vector<unsigned char> cut(srgb.begin(), srgb.begin() + 1000);  // tags past its end
  PROFILE whole{PROFILE_MEMBUFFER, const_cast<unsigned char*>(srgb.data()), DWORD(srgb.size())};
  PROFILE shortened{PROFILE_MEMBUFFER, cut.data(), DWORD(cut.size())};
  HGLOBAL good = m_x.openProfile(&whole);
  HGLOBAL bad = m_x.openProfile(&shortened);
  ASSERT_NE(good, nullptr);
  ASSERT_NE(bad, nullptr);
  LOGCOLORSPACEA srgbSpace{};
  srgbSpace.lcsSignature = LCS_SIGNATURE;
  srgbSpace.lcsVersion = 0x400;
  srgbSpace.lcsSize = sizeof srgbSpace;
  srgbSpace.lcsCSType = LCS_sRGB;
  LOGCOLORSPACEA windows = srgbSpace;
  windows.lcsCSType = LCS_WINDOWS_COLOR_SPACE;
  LOGCOLORSPACEA cmyk = srgbSpace;
  cmyk.lcsCSType = 0x434D594B;  // 'CMYK'
  const INT pair[2] = {10, 10};
  struct Case {
    const char* name;
    const LOGCOLORSPACEA* source;
    HGLOBAL destination, target;
    const INT* tone;
    bool made;
  } cases[] = {
      {"sRGB", &srgbSpace, good, nullptr, nullptr, true},
      {"Windows space with target", &windows, good, good, nullptr, true},
      {"with tone", &srgbSpace, good, nullptr, pair, true},
      {"CMYK", &cmyk, good, nullptr, nullptr, false},
      {"damaged destination", &srgbSpace, bad, nullptr, nullptr, false},
      {"damaged target", &srgbSpace, good, bad, nullptr, false},
      {"no destination", &srgbSpace, nullptr, nullptr, nullptr, false},
      {"no source", nullptr, good, nullptr, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HGLOBAL t = c.tone != nullptr ? m_x.createTransform2(c.source, c.destination, c.target, 0, c.tone)
                                  : m_x.createTransform(c.source, c.destination, c.target, 0);
    EXPECT_EQ(t != nullptr, c.made);
    if (t != nullptr) {
      EXPECT_TRUE(m_x.remove(t));
    }
  }
  EXPECT_TRUE(m_x.closeProfile(good));
  EXPECT_TRUE(m_x.closeProfile(bad));
  ExpectHeapAsBefore();
}

TEST_F(EngineModule, CalibrationCurves) {
  DcsGammaParams params{};
  params.XDpi = 1200;
  params.YDpi = 600;
  params.CalibrationKind = 1;
  DcsGammaParams uncalibrated = params;
  uncalibrated.CalibrationKind = 3;
  struct Case {
    const char* name;
    const DcsGammaParams* params;
    const char* text;
    bool buffer;
    int result;
  } cases[] = {
      {"no buffer", &params, kDensityText, false, DCS_RESULT_NO_INPUT},
      {"no request", nullptr, kDensityText, true, DCS_RESULT_NO_INPUT},
      {"no text", &params, nullptr, true, DCS_RESULT_NO_INPUT},
      {"no calibration", &uncalibrated, kDensityText, true, DCS_RESULT_OK},
      {"text without variants", &params, "1,2,3", true, DCS_RESULT_FAILED},
      {"measured densities", &params, kDensityText, true, DCS_RESULT_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned char curves[GAMMA_RESOURCE_BYTES];
    std::memset(curves, 0xAA, sizeof curves);
    EXPECT_EQ(m_x.gamma(c.params, c.text, c.buffer ? curves : nullptr), c.result);
    if (c.buffer) {
      EXPECT_EQ(IsIdentity(curves), c.result != DCS_RESULT_OK || c.params->CalibrationKind == 3);
    }
    EXPECT_FALSE(DataModuleLoaded());
  }
  ExpectHeapAsBefore();
}

}  // namespace
