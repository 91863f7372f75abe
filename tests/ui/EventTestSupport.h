// The document events of the installed interface DLL, called as GDI calls
// them, on device contexts that record what the interface DLL asks of them
// (escapes, resets, aborts) instead of a graphics DLL; and the test
// stand-ins of the job set-up's companions (fixtures/FakeCompanions.h).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FakeCompanions.h"
#include "InstalledDriverTest.h"
#include "platform/Control.h"
#include "platform/DocumentEvent.h"
#include "platform/PrinterDcHost.h"
#include "platform/Win32.h"

namespace eventtest {

inline constexpr int kGetJobId = 11023;
inline constexpr int kSetOsVersion = 10200;
// Marks of the DC's calls other than escapes in RecordingDc::Order.
inline constexpr int kAbortMark = -1;
inline constexpr int kResetMark = -2;

// A DC whose owner records every call the interface DLL makes on it.
class RecordingDc : public platform::PrinterDcOwner {
 public:
  struct Escape {
    int code;
    std::vector<BYTE> in;
    int outBytes;
  };

  RecordingDc() : m_hdc(platform::RegisterPrinterDc(this)) {}
  ~RecordingDc() { platform::UnregisterPrinterDc(m_hdc); }
  RecordingDc(const RecordingDc&) = delete;
  RecordingDc& operator=(const RecordingDc&) = delete;

  HDC Hdc() const { return m_hdc; }
  // ESC_GETJOBID answers this id (0: not answered, as a graphics DLL of
  // another process does not).
  void AnswerJobId(DWORD id) {
    std::lock_guard<std::mutex> g(m_lock);
    m_jobId = id;
  }

  int ExtEscape(int code, int inBytes, const void* in, int outBytes, void* out) override {
    std::lock_guard<std::mutex> g(m_lock);
    const auto* bytes = static_cast<const BYTE*>(in);
    m_escapes.push_back({code, std::vector<BYTE>(bytes, bytes + inBytes), outBytes});
    m_order.push_back(code);
    if (code == kGetJobId) {
      if (m_jobId == 0 || outBytes < 4) return 0;
      std::memcpy(out, &m_jobId, sizeof m_jobId);
      return 1;
    }
    return code == kSetOsVersion ? 0 : 1;
  }
  bool ResetDC(const DEVMODEW*) override {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_resets;
    m_order.push_back(kResetMark);
    return true;
  }
  bool AbortDoc() override {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_aborts;
    m_order.push_back(kAbortMark);
    return true;
  }

  std::vector<Escape> Escapes() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_escapes;
  }
  std::vector<int> Codes() const {
    std::vector<int> codes;
    for (const Escape& e : Escapes()) codes.push_back(e.code);
    return codes;
  }
  // The escapes of one code, in order.
  std::vector<Escape> Of(int code) const {
    std::vector<Escape> out;
    for (const Escape& e : Escapes())
      if (e.code == code) out.push_back(e);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> g(m_lock);
    m_escapes.clear();
    m_order.clear();
  }
  // Escape codes, aborts and resets, in the order they came.
  std::vector<int> Order() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_order;
  }
  int Resets() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_resets;
  }
  int Aborts() const {
    std::lock_guard<std::mutex> g(m_lock);
    return m_aborts;
  }

 private:
  HDC m_hdc;
  mutable std::mutex m_lock;
  DWORD m_jobId = 0;
  std::vector<Escape> m_escapes;
  std::vector<int> m_order;
  int m_resets = 0;
  int m_aborts = 0;
};

using DocumentEventFn = int (*)(HANDLE, HDC, int, ULONG, PVOID, ULONG, PVOID);
using QueryJobAttributesFn = BOOL (*)(HANDLE, PDEVMODEW, DWORD, LPBYTE);

class EventTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    platform::SetUserDefaultLCID(0x0409);
  }
  void TearDown() override {
    for (HANDLE p : m_printers) ClosePrinter(p);
    m_printers.clear();
    platform::ClearFaults();
    InstalledDriverTest::TearDown();
  }

  // Loads the interface DLL (after any change to the sandbox it reads at
  // start-up).
  void LoadUi() {
    m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
    ASSERT_NE(m_ui, nullptr);
    m_event = reinterpret_cast<DocumentEventFn>(reinterpret_cast<void*>(GetProcAddress(m_ui, "DrvDocumentEvent")));
    m_attributes =
        reinterpret_cast<QueryJobAttributesFn>(reinterpret_cast<void*>(GetProcAddress(m_ui, "DrvQueryJobAttributes")));
    ASSERT_NE(m_event, nullptr);
    ASSERT_NE(m_attributes, nullptr);
  }

  HANDLE Printer(const char16_t* name = kPrinter) {
    std::u16string n(name);
    HANDLE p = nullptr;
    EXPECT_TRUE(OpenPrinterW(n.data(), &p, nullptr));
    m_printers.push_back(p);
    return p;
  }

  // A fixture module copied into the driver folder under `name` and kept
  // loaded by the test; `tag` marks the blocks of an engine copy.
  HMODULE InstallFake(const char16_t* name) {
    const std::u16string target = DriverFile(name);
    std::filesystem::copy_file(std::string(KTRV_TEST_MODULE_DIR) + "/KTRVTEST_COMPANIONS.DLL",
                               platform::MapPath(target), std::filesystem::copy_options::overwrite_existing);
    HMODULE module = LoadLibraryW(target.c_str());
    EXPECT_NE(module, nullptr);
    return module;
  }
  template <class F>
  static F Fn(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
  static std::vector<FakeEngineCall> EngineCalls(HMODULE engine) {
    std::vector<FakeEngineCall> out;
    const int n = Fn<FakeEngineCallCountFn>(engine, "FakeEngineCallCount")();
    for (int i = 0; i < n; ++i) out.push_back(*Fn<FakeEngineCallFn>(engine, "FakeEngineCallAt")(i));
    return out;
  }
  // A value of the driver index file in the sandbox (null: the key goes).
  void SetIndexValue(const char16_t* section, const char16_t* key, const char16_t* value) {
    ASSERT_TRUE(WritePrivateProfileStringW(section, key, value, DriverFile(u"KTRV.DAT").c_str()));
  }

  int Event(HANDLE printer, HDC hdc, int event, ULONG inBytes = 0, PVOID in = nullptr, ULONG outBytes = 0,
            PVOID out = nullptr) {
    return m_event(printer, hdc, event, inBytes, in, outBytes, out);
  }
  // CREATEDCPRE and CREATEDCPOST: the DEVMODE the DC is created with.
  const DEVMODEW* CreateDc(HANDLE printer, HDC hdc, const DEVMODEW* application = nullptr) {
    DOCEVENT_CREATEDCPRE pre{nullptr, nullptr, const_cast<DEVMODEW*>(application), FALSE};
    DEVMODEW* handed = nullptr;
    EXPECT_EQ(Event(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof handed, &handed), 1);
    EXPECT_EQ(Event(printer, hdc, DOCUMENTEVENT_CREATEDCPOST, sizeof handed, &handed), 1);
    return handed;
  }
  // STARTDOCPRE and STARTDOCPOST of a document the spooler numbers `jobId`.
  void StartDoc(HANDLE printer, HDC hdc, DWORD jobId, DOCINFOW* docInfo = nullptr) {
    DOCINFOW local{sizeof(DOCINFOW), u"Events", nullptr, nullptr, 0};
    DOCINFOW* info = docInfo ? docInfo : &local;
    EXPECT_EQ(Event(printer, hdc, DOCUMENTEVENT_STARTDOCPRE, sizeof info, &info), 1);
    EXPECT_EQ(Event(printer, hdc, DOCUMENTEVENT_STARTDOCPOST, sizeof jobId, &jobId), 1);
  }
  // A DC made and a document started whose job id the graphics DLL answers.
  const DEVMODEW* StartJob(HANDLE printer, RecordingDc& dc, const DEVMODEW* application, DWORD jobId) {
    const DEVMODEW* handed = CreateDc(printer, dc.Hdc(), application);
    dc.AnswerJobId(jobId);
    StartDoc(printer, dc.Hdc(), jobId);
    return handed;
  }
  void EndDoc(HANDLE printer, HDC hdc) {
    EXPECT_EQ(Event(printer, hdc, DOCUMENTEVENT_ENDDOCPRE), 1);
    EXPECT_EQ(Event(printer, hdc, DOCUMENTEVENT_ENDDOCPOST), 1);
  }
  void DeleteDc(HANDLE printer, HDC hdc) { EXPECT_EQ(Event(printer, hdc, DOCUMENTEVENT_DELETEDC), 1); }

  // A printer's default DEVMODE, as the spooler's DrvConvertDevMode makes it.
  std::vector<BYTE> DefaultDevmode(const char16_t* printer = kPrinter) {
    using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
    auto convert = Fn<ConvertFn>(m_ui, "DrvConvertDevMode");
    std::vector<BYTE> out(1864);
    LONG size = static_cast<LONG>(out.size());
    std::u16string name(printer);
    EXPECT_TRUE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &size, 4));
    return out;
  }

  HMODULE m_ui = nullptr;
  DocumentEventFn m_event = nullptr;
  QueryJobAttributesFn m_attributes = nullptr;
  std::vector<HANDLE> m_printers;
};

}  // namespace eventtest
