// Binding the colour, VuzedIvori and compression modules: only from the
// driver folder, every required entry point or nothing loaded, VuzedIvori
// only for colour jobs that ask for it, the compression module required
// even with compression off, and the release order of handles and blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "ModuleBinding.h"
#include "PrinterData.h"
#include "RenderTestSupport.h"
#include "platform/Control.h"

namespace {

using rendertest::RenderTest;

constexpr const char16_t* kColourModule = u"KTRVCMSU.DLL";
constexpr const char16_t* kCompressModule = u"KTRVSQMU.DLL";

class ModuleBindingTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* fixture :
         {"KTRVTEST_CMSNOSC.DLL", "KTRVTEST_CMSNOCOL.DLL", "KTRVTEST_JBIGNOEND.DLL", "KTRVTEST_VUZED.DLL"}) {
      std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/" + fixture,
                                 platform::MapPath(DriverFile(platform::Utf8ToUtf16(fixture))));
    }
    // DrvEnablePDEV keeps the driver's path; the modules are looked for
    // in its folder.
    ASSERT_TRUE(SetDriverPath(DriverFile(u"KTRV_UM.DLL").c_str()));
    m_pdev = rendertest::SyntheticPdev();
    SetNames(kColourModule, kCompressModule, u"KTRVTEST_VUZED.DLL");
    m_modules = platform::LoadedModuleCount();
    m_blocks = platform::HeapLiveBlocks();
  }
  void TearDown() override {
    if (m_pdev) {
      UnloadCompressionModule(m_pdev.get());
      UnbindColorModules(m_pdev.get());
    }
    InstalledDriverTest::TearDown();
  }

  void SetNames(std::u16string_view colour, std::u16string_view compress, std::u16string_view vuzedIvori) {
    platform::CopyText(m_pdev->colorModuleName, 64, colour);
    platform::CopyText(m_pdev->compressModuleName, 32, compress);
    platform::CopyText(m_pdev->vuzedIvoriModuleName, 32, vuzedIvori);
  }
  void ColourJob(int16_t vuzedIvori) {
    m_pdev->devmode.Private.ColorFlag = 1;
    m_pdev->devmode.Private.UDVuzedIvori = vuzedIvori;
  }
  // Nothing of a failed binding stays loaded or bound.
  void ExpectNothingBound() {
    EXPECT_EQ(platform::LoadedModuleCount(), m_modules);
    const ColorModuleBinding& c = m_pdev->colorModule;
    EXPECT_EQ(c.module, nullptr);
    EXPECT_EQ(c.CopyColorTransformMToH, nullptr);
    EXPECT_EQ(c.TranslateColors, nullptr);
    EXPECT_EQ(c.TranslateStretchRGBBitmapToGrayBinary, nullptr);
    EXPECT_EQ(m_pdev->vuzedIvori.module, nullptr);
    EXPECT_EQ(m_pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC, nullptr);
    const CompressModuleBinding& j = m_pdev->compressModule;
    EXPECT_EQ(j.module, nullptr);
    EXPECT_EQ(j.JBIGlibInitEncode, nullptr);
    EXPECT_EQ(j.JBIGlibDoEncode, nullptr);
  }
  template <typename Fn>
  static void* Entry(Fn fn) {
    return reinterpret_cast<void*>(fn);
  }
  static void* Export(HMODULE module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  }

  std::unique_ptr<PDEV> m_pdev;
  int m_modules = 0;
  std::size_t m_blocks = 0;
};

TEST_F(ModuleBindingTest, CompanionsBindFromTheDriverFolder) {
  ASSERT_TRUE(BindJobModules(m_pdev.get()));
  const ColorModuleBinding& c = m_pdev->colorModule;
  const CompressModuleBinding& j = m_pdev->compressModule;
  ASSERT_NE(c.module, nullptr);
  ASSERT_NE(j.module, nullptr);
  EXPECT_EQ(c.module, GetModuleHandleW(DriverFile(kColourModule).c_str()));
  EXPECT_EQ(j.module, GetModuleHandleW(DriverFile(kCompressModule).c_str()));
  EXPECT_EQ(Entry(c.CopyColorTransformMToH), Export(c.module, "CopyColorTransformMToH"));
  EXPECT_EQ(Entry(c.FreeColorTransform), Export(c.module, "FreeColorTransform"));
  EXPECT_EQ(Entry(c.TranslateColors), Export(c.module, "TranslateColors"));
  EXPECT_EQ(Entry(c.TranslateRGBBitmapBits), Export(c.module, "TranslateRGBBitmapBits"));
  EXPECT_EQ(Entry(c.TranslateRGBBitmapToBinary), Export(c.module, "TranslateRGBBitmapToBinary"));
  EXPECT_EQ(Entry(c.TranslateStretchRGBBitmapToBinary), Export(c.module, "TranslateStretchRGBBitmapToBinary"));
  EXPECT_EQ(Entry(c.TranslateStretchRGBBitmapToGrayBinary),
            Export(c.module, "TranslateStretchRGBBitmapToGrayBinary"));
  EXPECT_EQ(Entry(m_pdev->vuzedIvori.TranslateRGBBitmapBitsToCMYK), Export(c.module, "TranslateRGBBitmapBitsToCMYK"));
  EXPECT_EQ(Entry(j.JBIGlibInitEncode), Export(j.module, "JBIGlibInitEncode"));
  EXPECT_EQ(Entry(j.JBIGlibDoEncode), Export(j.module, "JBIGlibDoEncode"));
  EXPECT_EQ(Entry(j.JBIGlibEndEncode), Export(j.module, "JBIGlibEndEncode"));
  // Not a colour job: no VuzedIvori part.
  EXPECT_EQ(m_pdev->vuzedIvori.module, nullptr);
  EXPECT_EQ(m_pdev->vuzedIvori.TranslateStretchRGBBitmapToBinarySC, nullptr);

  // Bound modules are not bound again (a PDEV made by a reset has them).
  const int loaded = platform::LoadedModuleCount();
  ASSERT_TRUE(BindJobModules(m_pdev.get()));
  EXPECT_EQ(platform::LoadedModuleCount(), loaded);
  UnloadCompressionModule(m_pdev.get());
  UnbindColorModules(m_pdev.get());
  ExpectNothingBound();
}

// The compression module is required even when the job is not compressed;
// the colour module loaded on the way is released again.
TEST_F(ModuleBindingTest, CompressionModuleRequiredWithCompressionOff) {
  struct Case {
    const char* title;
    const char16_t* colour;
    const char16_t* compress;
  } cases[] = {
      {"no compression module name", kColourModule, u""},
      {"compression module missing", kColourModule, u"KTRVNONE.DLL"},
      {"compression module without JBIGlibEndEncode", kColourModule, u"KTRVTEST_JBIGNOEND.DLL"},
      {"the colour module as compression module", kColourModule, kColourModule},
      {"colour module missing", u"KTRVNONE.DLL", kCompressModule},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    m_pdev->compress = 0;
    SetNames(c.colour, c.compress, u"");
    EXPECT_FALSE(BindJobModules(m_pdev.get()));
    ExpectNothingBound();
  }
}

// Only a plain file name in the driver folder loads: never a path, never
// a name reaching elsewhere, never a module found by the search order.
TEST_F(ModuleBindingTest, NamesThatLeaveTheDriverFolderAreRefused) {
  // A module the bare name would find in the system folder.
  std::filesystem::copy_file(platform::MapPath(DriverFile(kColourModule)),
                             platform::MapPath(u"C:\\Windows\\System32\\KTRVPLANT.DLL"));
  const std::u16string full = DriverFile(kColourModule);
  const char16_t* names[] = {
      u"",
      u"KTRVPLANT.DLL",
      u"..\\3\\KTRVCMSU.DLL",
      u"..",
      u"x/../KTRVCMSU.DLL",
      full.c_str(),
      u"C:KTRVCMSU.DLL",
      u"KTRVNONE.DLL",
  };
  for (const char16_t* name : names) {
    SCOPED_TRACE(platform::Utf16ToUtf8(name));
    SetNames(name, kCompressModule, u"");
    EXPECT_EQ(LoadCompanionModule(name), nullptr);
    EXPECT_FALSE(BindColorModule(m_pdev.get()));
    ExpectNothingBound();
  }
  // Without a driver path there is no folder to load from.
  SetDriverPath(u"KTRV_UM.DLL");
  EXPECT_EQ(LoadCompanionModule(kColourModule), nullptr);
}

// The first required entry point missing fails the binding, and the module
// is released at once.
TEST_F(ModuleBindingTest, MissingRequiredEntryPoints) {
  SetNames(u"KTRVTEST_CMSNOCOL.DLL", kCompressModule, u"");
  EXPECT_FALSE(BindColorModule(m_pdev.get()));
  ExpectNothingBound();
  SetNames(kCompressModule, kCompressModule, u"");
  EXPECT_FALSE(BindColorModule(m_pdev.get()));
  ExpectNothingBound();
  SetNames(kColourModule, u"KTRVTEST_JBIGNOEND.DLL", u"");
  EXPECT_FALSE(BindCompressionModule(m_pdev.get()));
  ExpectNothingBound();
  // A module without the optional converter binds without it.
  SetNames(u"KTRVTEST_CMSNOSC.DLL", kCompressModule, u"");
  ASSERT_TRUE(BindColorModule(m_pdev.get()));
  EXPECT_EQ(m_pdev->vuzedIvori.TranslateRGBBitmapBitsToCMYK, nullptr);
}

// VuzedIvori: loaded only for colour jobs that ask for it, kept only when
// the colour module has every SC converter; it never fails the binding.
TEST_F(ModuleBindingTest, VuzedIvoriOnlyForColourJobsThatAskForIt) {
  struct Case {
    const char* title;
    int16_t colorFlag, vuzedIvori;
    const char16_t* colour;
    const char16_t* module;
    bool loaded;           // the VuzedIvori module is bound
    bool stretchSC;        // TranslateStretchRGBBitmapToBinarySC found
    bool bitsSC;           // TranslateRGBBitmapBitsSC found
  } cases[] = {
      {"colour job asking for it", 1, 1, kColourModule, u"KTRVTEST_VUZED.DLL", true, true, true},
      {"colour module without the stretch SC", 1, 1, u"KTRVTEST_CMSNOSC.DLL", u"KTRVTEST_VUZED.DLL", false, false,
       true},
      {"VuzedIvori module missing", 1, 1, kColourModule, u"KTRVNONE.DLL", false, true, true},
      {"VuzedIvori name with a path", 1, 1, kColourModule, u"..\\KTRVTEST_VUZED.DLL", false, true, true},
      {"colour job not asking", 1, 0, kColourModule, u"KTRVTEST_VUZED.DLL", false, false, false},
      {"monochrome job asking", 8, 1, kColourModule, u"KTRVTEST_VUZED.DLL", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    m_pdev->devmode.Private.ColorFlag = c.colorFlag;
    m_pdev->devmode.Private.UDVuzedIvori = c.vuzedIvori;
    SetNames(c.colour, kCompressModule, c.module);
    ASSERT_TRUE(BindColorModule(m_pdev.get()));
    const VuzedIvoriBinding& vi = m_pdev->vuzedIvori;
    EXPECT_EQ(vi.module != nullptr, c.loaded);
    if (c.loaded) {
      EXPECT_EQ(vi.module, GetModuleHandleW(DriverFile(u"KTRVTEST_VUZED.DLL").c_str()));
    }
    EXPECT_EQ(vi.TranslateStretchRGBBitmapToBinarySC != nullptr, c.stretchSC);
    EXPECT_EQ(vi.TranslateRGBBitmapBitsSC != nullptr, c.bitsSC);
    // A VuzedIvori module that is not kept is not left loaded either.
    EXPECT_EQ(platform::LoadedModuleCount(), m_modules + 1 + (c.loaded ? 1 : 0));
    UnbindColorModules(m_pdev.get());
    ExpectNothingBound();
  }
}

// Unbinding releases every transform handle through the module before the
// blocks they were made from are freed, then unloads the modules.
TEST_F(ModuleBindingTest, UnbindReleasesHandlesBeforeTheirBlocks) {
  ColourJob(1);
  ASSERT_TRUE(BindJobModules(m_pdev.get()));
  ColorModuleBinding& c = m_pdev->colorModule;
  // Keep the module loaded past the unbind to read its counters.
  HMODULE extra = LoadLibraryW(DriverFile(kColourModule).c_str());
  ASSERT_EQ(extra, c.module);
  auto statistics = reinterpret_cast<GetColourModuleStatisticsFn>(
      reinterpret_cast<void (*)()>(GetProcAddress(extra, "GetColourModuleStatistics")));
  ASSERT_NE(statistics, nullptr);

  for (int slot : {0, 1, 6}) {
    const uint32_t size = 64;
    BYTE* block = static_cast<BYTE*>(GlobalAlloc(GPTR, size));
    std::memcpy(block, &size, sizeof size);
    m_pdev->transformSlots.slots[slot] = TransformBlockCopy{block, size};
  }
  c.transforms[0] = c.CopyColorTransformMToH(m_pdev->transformSlots.slots[0].bytes);
  c.transforms[1] = c.CopyColorTransformMToH(m_pdev->transformSlots.slots[1].bytes);
  c.transforms[3] = c.CopyColorTransformMToH(m_pdev->transformSlots.slots[6].bytes);
  ASSERT_TRUE(c.transforms[0] && c.transforms[1] && c.transforms[3]);

  UnbindColorModules(m_pdev.get());
  UnloadCompressionModule(m_pdev.get());
  ColourModuleStatistics stats{};
  stats.size = sizeof stats;
  ASSERT_TRUE(statistics(&stats, FALSE));
  EXPECT_EQ(stats.transformsReleased, 3u);
  EXPECT_EQ(stats.liveTransforms, 0u);
  EXPECT_EQ(stats.blocksFreedEarly, 0u);
  EXPECT_EQ(stats.refusedHandles, 0u);
  FreeLibrary(extra);

  for (const TransformBlockCopy& slot : m_pdev->transformSlots.slots) EXPECT_EQ(slot.bytes, nullptr);
  for (ColorTransformHandle handle : m_pdev->colorModule.transforms) EXPECT_EQ(handle, nullptr);
  ExpectNothingBound();
  EXPECT_EQ(platform::HeapLiveBlocks(), m_blocks);
}

// Through an enabled device: the names and DrvComp come from printer data,
// and without CompressModule3 the document cannot bind even uncompressed.
class ModuleBindingFromPrinterData : public RenderTest {};

TEST_F(ModuleBindingFromPrinterData, NamesComeFromPrinterData) {
  HANDLE printer = OpenPrinter(rendertest::kColourPrinter);
  auto setString = [&](LPCWSTR name, std::u16string value) {
    ASSERT_EQ(SetPrinterDataW(printer, name, REG_SZ, reinterpret_cast<LPBYTE>(value.data()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(char16_t))),
              static_cast<DWORD>(ERROR_SUCCESS));
  };
  DWORD off = 0;
  ASSERT_EQ(SetPrinterDataW(printer, u"DrvComp", REG_DWORD, reinterpret_cast<LPBYTE>(&off), sizeof off),
            static_cast<DWORD>(ERROR_SUCCESS));
  setString(u"ColorModule3", kColourModule);
  // The printer's set-up named the compression module; take it away.
  ASSERT_EQ(DeletePrinterDataW(printer, u"CompressModule3"), static_cast<DWORD>(ERROR_SUCCESS));

  auto e = Enable(rendertest::kColourPrinter);
  ASSERT_TRUE(e && e->pdev);
  EXPECT_EQ(e->pdev->compress, 0u);
  EXPECT_FALSE(BindJobModules(e->pdev));
  EXPECT_EQ(e->pdev->colorModule.module, nullptr);
  Disable(e);

  setString(u"CompressModule3", kCompressModule);
  e = Enable(rendertest::kColourPrinter);
  ASSERT_TRUE(e && e->pdev);
  ASSERT_TRUE(BindJobModules(e->pdev));
  EXPECT_EQ(e->pdev->compressModule.module, GetModuleHandleW(DriverFile(kCompressModule).c_str()));
  EXPECT_EQ(e->pdev->colorModule.module, GetModuleHandleW(DriverFile(kColourModule).c_str()));
  UnloadCompressionModule(e->pdev);
  UnbindColorModules(e->pdev);
  Disable(e);
}

}  // namespace
