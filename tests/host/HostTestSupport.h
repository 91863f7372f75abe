// A sandbox with the fake printer graphics DLL installed as the driver of
// one printer, the module pinned so that its call log and pages outlive the
// host's own loads, and helpers to read that log.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FakeDriver.h"
#include "GdiHost.h"
#include "SandboxTest.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace hosttest {

// The printer name SetUp registers and Open passes to CreateDC.
inline constexpr const char16_t* kPrinter = u"Host Test Printer";
inline constexpr const char16_t* kDriverName = u"Host Test Driver";
// The DLL is copied under this name into kDriverFolder, and the driver info names it as the
// driver, data and config file alike.
inline constexpr const char16_t* kModuleName = u"KTRVTEST_GDIDRV.DLL";
// SetUp asserts that this folder can be created, then maps the module's path in it into the
// sandbox with platform::MapPath before copying.
inline constexpr const char16_t* kDriverFolder = u"C:\\Windows\\System32\\spool\\drivers\\x64\\3";
// Tests pass this to StartDoc as the job's output; SetUp creates its folder, C:\Jobs.
inline constexpr const char16_t* kJobFile = u"C:\\Jobs\\job.prn";

// The hook mask holds exactly the eight calls IsDrawingHook names, so the fake is asked for every
// drawing call that Sequence later leaves out; width, height, band and walk are passed through as
// given.
inline FakeSettings Settings(LONG width = 120, LONG height = 90, LONG band = 32, DWORD walk = 0) {
  return FakeSettings{kFakeSignature,
                      width,
                      height,
                      band,
                      walk,
                      HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_PAINT | HOOK_STROKEPATH | HOOK_COPYBITS |
                          HOOK_STRETCHBLTROP | HOOK_FILLPATH,
                      GCAPS_HALFTONE | GCAPS_ALTERNATEFILL | GCAPS_WINDINGFILL,
                      0};
}

// dmSize covers only the DEVMODEW part and dmDriverExtra the FakeSettings after it; dmFields marks
// only the paper size as set.
inline FakeDevmode Devmode(const FakeSettings& settings, short paper = DMPAPER_LETTER) {
  FakeDevmode dm{};
  dm.dm.dmSpecVersion = DM_SPECVERSION;
  dm.dm.dmSize = sizeof(DEVMODEW);
  dm.dm.dmDriverExtra = sizeof(FakeSettings);
  dm.dm.dmFields = DM_PAPERSIZE;
  dm.dm.dmPaperSize = paper;
  dm.settings = settings;
  return dm;
}

// Linear search through a small table; an index not in it gives "?", so Sequence still prints a
// word for it.
inline const char* HookName(ULONG index) {
  static const struct {
    ULONG index;
    const char* name;
  } kNames[] = {{kFakeEnableDriver, "EnableDriver"},
                {kFakeDisableDriver, "DisableDriver"},
                {INDEX_DrvEnablePDEV, "EnablePDEV"},
                {INDEX_DrvCompletePDEV, "CompletePDEV"},
                {INDEX_DrvResetPDEV, "ResetPDEV"},
                {INDEX_DrvDisablePDEV, "DisablePDEV"},
                {INDEX_DrvEnableSurface, "EnableSurface"},
                {INDEX_DrvDisableSurface, "DisableSurface"},
                {INDEX_DrvStartDoc, "StartDoc"},
                {INDEX_DrvEndDoc, "EndDoc"},
                {INDEX_DrvStartPage, "StartPage"},
                {INDEX_DrvSendPage, "SendPage"},
                {INDEX_DrvStartBanding, "StartBanding"},
                {INDEX_DrvNextBand, "NextBand"},
                {INDEX_DrvBitBlt, "BitBlt"},
                {INDEX_DrvCopyBits, "CopyBits"},
                {INDEX_DrvStretchBlt, "StretchBlt"},
                {INDEX_DrvStretchBltROP, "StretchBltROP"},
                {INDEX_DrvTextOut, "TextOut"},
                {INDEX_DrvStrokePath, "StrokePath"},
                {INDEX_DrvFillPath, "FillPath"},
                {INDEX_DrvPaint, "Paint"},
                {INDEX_DrvEscape, "Escape"}};
  for (const auto& n : kNames)
    if (n.index == index) return n.name;
  return "?";
}

inline bool IsDrawingHook(ULONG index) {
  switch (index) {
    case INDEX_DrvBitBlt:
    case INDEX_DrvCopyBits:
    case INDEX_DrvStretchBlt:
    case INDEX_DrvStretchBltROP:
    case INDEX_DrvTextOut:
    case INDEX_DrvStrokePath:
    case INDEX_DrvFillPath:
    case INDEX_DrvPaint:
      return true;
    default:
      return false;
  }
}

// A page the fake put out: 3 bytes per pixel, R, G, B.
struct Page {
  // rgb holds width * height * 3 bytes, row by row from the top.
  LONG width = 0, height = 0;
  std::vector<BYTE> rgb;
  // The caller keeps x in [0, width) and y in [0, height); the offset is taken in size_t. For
  // example, width 40 and (3, 1) give (1 * 40 + 3) * 3 = 129.
  COLORREF At(LONG x, LONG y) const {
    const BYTE* p = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
    return RGB(p[0], p[1], p[2]);
  }
  // The defaulted comparison checks the size and every byte, so two runs can be required to put
  // out identical pages.
  bool operator==(const Page& other) const = default;
};

class HostTest : public ktrvtest::SandboxTest {
 protected:
  // Order matters: the module must be in the driver folder before the driver is registered, the
  // driver before the printer that names it, and both before the test loads the module itself.
  void SetUp() override {
    SandboxTest::SetUp();
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, kDriverFolder, nullptr), ERROR_SUCCESS);
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    std::u16string module = std::u16string(kDriverFolder) + u"\\" + kModuleName;
    std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/KTRVTEST_GDIDRV.DLL", platform::MapPath(module));
    std::u16string name = kDriverName, env = u"Windows x64", file = kModuleName;
    // Version 3 driver info; the strings are locals that stay alive for the whole call.
    DRIVER_INFO_3W driver{};
    driver.cVersion = 3;
    driver.pName = name.data();
    driver.pEnvironment = env.data();
    driver.pDriverPath = file.data();
    driver.pDataFile = file.data();
    driver.pConfigFile = file.data();
    ASSERT_TRUE(AddPrinterDriverW(nullptr, 3, reinterpret_cast<LPBYTE>(&driver))) << GetLastError();
    std::u16string printer = kPrinter, port = u"FILE:", processor = u"WinPrint", datatype = u"RAW";
    PRINTER_INFO_2W info{};
    info.pPrinterName = printer.data();
    info.pPortName = port.data();
    info.pDriverName = name.data();
    info.pPrintProcessor = processor.data();
    info.pDatatype = datatype.data();
    // The printer writes to the FILE: port; the handle only proves the add worked and is closed at
    // once.
    HANDLE h = AddPrinterW(nullptr, 2, reinterpret_cast<LPBYTE>(&info));
    ASSERT_NE(h, nullptr) << GetLastError();
    ClosePrinter(h);
    // Pinned by the test: the log and the pages outlive the host's loads.
    m_module = LoadLibraryW(module.c_str());
    ASSERT_NE(m_module, nullptr) << GetLastError();
    // The readers are looked up once here and asserted together just below.
    m_callCount = Fn<FakeDriverCallCountFn>("FakeDriverCallCount");
    m_call = Fn<FakeDriverCallFn>("FakeDriverCall");
    m_pageCount = Fn<FakeDriverPageCountFn>("FakeDriverPageCount");
    m_page = Fn<FakeDriverPageFn>("FakeDriverPage");
    ASSERT_TRUE(m_callCount && m_call && m_pageCount && m_page);
    // Runs once per test, before the test body opens any host.
    Fn<FakeDriverResetFn>("FakeDriverReset")();
  }
  void TearDown() override {
    // gtest runs TearDown even after a failed assertion, so the engine's setting is put back to 0
    // in every case.
    platform::engine::SetAbortAfterChecks(0);
    // m_module is null when SetUp stopped before loading the module.
    if (m_module) FreeLibrary(m_module);
    SandboxTest::TearDown();
  }

 public:
  // GetProcAddress returns FARPROC, so the cast goes through void*; a missing export gives a null
  // pointer.
  template <class F>
  F Fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  }

  // The count is read once, so calls logged while the copy runs are not included.
  std::vector<FakeCall> Calls() const {
    std::vector<FakeCall> out;
    for (ULONG i = 0, n = m_callCount(); i < n; ++i) out.push_back(*m_call(i));
    return out;
  }
  // Keeps log order and only the calls with this index.
  std::vector<FakeCall> Calls(ULONG index) const {
    std::vector<FakeCall> out;
    for (const FakeCall& c : Calls())
      if (c.index == index) out.push_back(c);
    return out;
  }
  // The names of the calls from `from` on, drawing hooks and escapes left out.
  std::string Sequence(std::size_t from = 0) const {
    std::string out;
    std::vector<FakeCall> calls = Calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
      if (IsDrawingHook(calls[i].index) || calls[i].index == INDEX_DrvEscape) continue;
      out += (out.empty() ? "" : " ") + std::string(HookName(calls[i].index));
    }
    return out;
  }
  // A test can note this before an action and later pass it to Sequence to see only what followed.
  std::size_t CallCount() const { return m_callCount(); }

  std::vector<Page> Pages() const {
    std::vector<Page> out;
    for (ULONG i = 0, n = m_pageCount(); i < n; ++i) {
      Page page;
      // m_page fills in the page's size, and width * height * 3 bytes are then copied from the
      // pointer it returns.
      const BYTE* bytes = m_page(i, &page.width, &page.height);
      page.rgb.assign(bytes, bytes + static_cast<std::size_t>(page.width) * page.height * 3);
      out.push_back(std::move(page));
    }
    return out;
  }

  // Uses a letter-size DEVMODE; failure is reported with the host's last error but not fatal, so
  // the caller decides whether to go on.
  bool Open(ktrvhost::GdiHost& host, const FakeSettings& settings) {
    FakeDevmode dm = Devmode(settings);
    bool ok = host.CreateDC(kPrinter, &dm.dm);
    EXPECT_TRUE(ok) << host.LastError();
    return ok;
  }

  // The test's own reference to the module; the four function pointers stay null until SetUp finds
  // them.
  HMODULE m_module = nullptr;
  FakeDriverCallCountFn m_callCount = nullptr;
  FakeDriverCallFn m_call = nullptr;
  FakeDriverPageCountFn m_pageCount = nullptr;
  FakeDriverPageFn m_page = nullptr;
};

// Edges count as inside, so a rectangle is inside itself.
inline bool Inside(const RECTL& inner, const RECTL& outer) {
  return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// Gives "{left,top,right,bottom}" for failure messages, e.g. "{1,2,3,4}".
inline std::string Str(const RECTL& r) {
  return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom) + "}";
}

}  // namespace hosttest
