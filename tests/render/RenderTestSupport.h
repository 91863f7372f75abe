// The sample driver installed in a sandbox, its model caches written by the
// interface DLL (as they are on a machine where the driver was set up), and
// the graphics DLL's code linked into the test enabling PDEVs in-process,
// with an engine device standing for GDI's.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DdiHooks.h"
#include "DriverDevmode.h"
#include "DriverModule.h"
#include "GdiHost.h"
#include "GraphicsDll.h"
#include "InstalledDriverTest.h"
#include "ModelTable.h"
#include "Pdev.h"
#include "platform/Control.h"
#include "platform/EngineHost.h"
#include "platform/Win32.h"

namespace rendertest {

inline constexpr const char16_t* kColourPrinter = u"Sample Colour Printer";
inline constexpr const char16_t* kA3Printer = u"Sample A3 Printer";
inline constexpr const char16_t* kMonoPrinter = u"Sample Mono Printer";
inline constexpr const char16_t* kCacheFolder = u"C:\\ProgramData\\Pelmark\\Drv\\KTRV";

// One PDEV enabled the way GDI enables it, and what came back.
struct Enabled {
  PDEV* pdev = nullptr;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  std::unique_ptr<platform::engine::Device> device;
  HSURF patterns[HS_DDI_MAX]{};
};

using DevmodeEdit = std::function<void(DriverDevmode&)>;

class RenderTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    // The sample models without the Japan capability take the paper list
    // of the user's country: the tables below expect the US list.
    platform::SetUserDefaultLCID(0x0409);
    SHCreateDirectoryExW(nullptr, kCacheFolder, nullptr);
    InitializeCriticalSection(&DriverLock);
    m_module = LoadLibraryW(DriverFile(u"KTRV_UM.DLL").c_str());
    ASSERT_NE(m_module, nullptr);
    SetDriverModule(m_module);
    ASSERT_TRUE(DrvEnableDriver(DDI_DRIVER_VERSION_NT5_01, sizeof m_hooks, &m_hooks));
  }
  void TearDown() override {
    for (HANDLE printer : m_printers) ClosePrinter(printer);
    m_printers.clear();
    DrvDisableDriver();
    SetDriverModule(nullptr);
    if (m_module) FreeLibrary(m_module);
    DeleteCriticalSection(&DriverLock);
    platform::ShutdownProcess();
    InstalledDriverTest::TearDown();
  }

  // The printer's default DEVMODE as the interface DLL makes it; on the way
  // the interface DLL writes the model's caches.
  static std::vector<BYTE> DefaultDevmode(const char16_t* printer) {
    std::vector<BYTE> dm = ktrvhost::GdiHost::DefaultDevmode(printer);
    EXPECT_GE(dm.size(), kDriverDevmodeSize);
    return dm;
  }

  HANDLE OpenPrinter(const char16_t* printer) {
    HANDLE handle = nullptr;
    std::u16string name(printer);
    EXPECT_TRUE(OpenPrinterW(name.data(), &handle, nullptr));
    if (handle) m_printers.push_back(handle);
    return handle;
  }

  // DrvEnablePDEV for the printer with its default DEVMODE changed by
  // `edit`; null pdev when the driver refuses.
  std::unique_ptr<Enabled> Enable(const char16_t* printer, const DevmodeEdit& edit = {}) {
    std::vector<BYTE> bytes = DefaultDevmode(printer);
    if (bytes.size() < kDriverDevmodeSize) return nullptr;
    auto* dm = reinterpret_cast<DriverDevmode*>(bytes.data());
    if (edit) edit(*dm);
    return EnableWith(printer, &dm->Public);
  }

  std::unique_ptr<Enabled> EnableWith(const char16_t* printer, DEVMODEW* dm) {
    auto e = std::make_unique<Enabled>();
    e->device = std::make_unique<platform::engine::Device>(m_hooks);
    HANDLE handle = OpenPrinter(printer);
    std::u16string name(printer), port(u"FILE:");
    e->pdev = reinterpret_cast<PDEV*>(DrvEnablePDEV(dm, port.data(), HS_DDI_MAX, e->patterns, sizeof e->gdi,
                                                    reinterpret_cast<ULONG*>(&e->gdi), sizeof e->devinfo, &e->devinfo,
                                                    e->device->Handle(), name.data(), handle));
    if (e->pdev) {
      e->device->SetPdev(reinterpret_cast<DHPDEV>(e->pdev));
      DrvCompletePDEV(reinterpret_cast<DHPDEV>(e->pdev), e->device->Handle());
    }
    return e;
  }

  static void Disable(std::unique_ptr<Enabled>& e) {
    if (e && e->pdev) DrvDisablePDEV(reinterpret_cast<DHPDEV>(e->pdev));
    if (e) e->pdev = nullptr;
  }

  HMODULE m_module = nullptr;
  DRVENABLEDATA m_hooks{};
  std::vector<HANDLE> m_printers;
};

// Settings of the sample models' quality indices: -1 300 dpi (drawn on the
// 600 grid), -2 600 dpi, -3 600 x 1200, -4 600 dpi two bits per pixel.
inline void SetQuality(DriverDevmode& d, int quality) {
  d.Public.dmPrintQuality = static_cast<short>(quality);
  d.Public.dmFields |= DM_PRINTQUALITY;
}

inline void SetPaper(DriverDevmode& d, int paper, int orientation = DMORIENT_PORTRAIT) {
  d.Public.dmPaperSize = static_cast<short>(paper);
  d.Public.dmOrientation = static_cast<short>(orientation);
  d.Public.dmFields |= DM_PAPERSIZE | DM_ORIENTATION;
}

inline void SetNup(DriverDevmode& d, int multipage) {
  d.Private.UDdwFinishingMode = 0;
  d.Private.UDmultipage = multipage;  // 0..6: 1, 2, 4, 6, 8, 9, 16 pages
}

// A PDEV in test memory with only what the layout and mapping read: 600 dpi,
// portrait, simplex, one cell, its signatures set.
inline std::unique_ptr<PDEV> SyntheticPdev() {
  auto pdev = std::make_unique<PDEV>();
  pdev->signature = pdev->signature2 = kPdevSignature;
  pdev->resolution = 600;
  DEVMODEW& dm = pdev->devmode.Public;
  dm.dmFields = DM_ORIENTATION | DM_DUPLEX | DM_PAPERSIZE;
  dm.dmOrientation = DMORIENT_PORTRAIT;
  dm.dmDuplex = DMDUP_SIMPLEX;
  dm.dmPaperSize = DMPAPER_A4;
  PrivateDevmode& p = pdev->devmode.Private;
  p.NupColumns = p.NupRows = p.PagesPerSheet = 1;
  return pdev;
}

// An N-up sheet of columns x rows cells over an area of width x height
// device pixels (portrait, not turned).
inline std::unique_ptr<PDEV> SyntheticSheet(int columns, int rows, uint32_t width, uint32_t height) {
  auto pdev = SyntheticPdev();
  PrivateDevmode& p = pdev->devmode.Private;
  p.NupColumns = columns;
  p.NupRows = rows;
  p.PagesPerSheet = columns * rows;
  pdev->nupFlags = kNupActive | (columns != rows ? kNupColumnsDiffer : 0);
  pdev->nupAreaWidth = width;
  pdev->nupAreaHeight = height;
  pdev->planeWidth = width;
  pdev->planeHeight = height;
  return pdev;
}

}  // namespace rendertest
