// The document events' own code linked into the test: the rules of the
// per-DC record table (holds, growth, reclaim, ids, records of their own),
// the calibration query between prompts, the colour request's tone rules
// and the overlay bitmap's size, with the interface DLL's state set up in
// this process as its start-up does.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "DocEventTable.h"
#include "DriverModule.h"
#include "EventTestSupport.h"
#include "JobSetup.h"
#include "JobStart.h"
#include "platform/WtsApi.h"
#include "ModelTable.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "UserPaperTable.h"
#include "platform/WinDialog.h"
#include "platform/WinGdi.h"

KTRV_EXPORT int DrvDocumentEvent(HANDLE printer, HDC hdc, int event, ULONG inBytes, PVOID in, ULONG outBytes,
                                 PVOID out);

namespace {

using eventtest::RecordingDc;

class LinkedEvents : public eventtest::EventTest {
 protected:
  void SetUp() override {
    EventTest::SetUp();
    if (HasFatalFailure()) return;
    // This process's copy of the code finds the driver's files through the
    // installed interface DLL, as its own start-up would.
    InitializeCriticalSection(&DriverLock);
    LoadUi();
    if (HasFatalFailure()) return;
    SetDriverModule(m_ui);
    DriverOsVersion = OSVERSIONINFOW{};
    DriverOsVersion.dwOSVersionInfoSize = sizeof DriverOsVersion;
    GetVersionExW(&DriverOsVersion);
    BuildSettingsIniPath();
    LoadUserPaperTable();
  }
  void TearDown() override {
    FreeDocEventTables();
    FreeDocumentNameTable();
    FreeModelTable();
    FreeUserPaperTable();
    ResetResourceLoader();
    SetDriverModule(nullptr);
    DeleteCriticalSection(&DriverLock);
    EventTest::TearDown();
  }

  // A record handed out at CREATEDCPRE and held until its POST.
  static DocEventState* PreHeld() {
    DocEventCall call;
    BeginDocEventCall(nullptr, DOCUMENTEVENT_CREATEDCPRE, nullptr, &call);
    HoldDevmode(&call);
    DocEventState* record = call.record;
    EndDocEventCall(&call);
    return record;
  }
  static void Post(DocEventState* record, HDC hdc) {
    DocEventCall call;
    DEVMODEW* handed = &record->devmode.Public;
    BeginDocEventCall(hdc, DOCUMENTEVENT_CREATEDCPOST, &handed, &call);
    ReleaseDevmodeHold(&call);
    EndDocEventCall(&call);
  }
  static HDC FakeHdc(ULONG_PTR n) { return reinterpret_cast<HDC>(0x7E000000 + 8 * n); }
};

// ---- The record table ---------------------------------------------------------------------

TEST_F(LinkedEvents, AHoldIsReleasedOnlyByThePostOfItsOwnPre) {
  DocEventState* record = PreHeld();
  EXPECT_EQ(GetDocEventTableStats().held, 1);
  EXPECT_EQ(GetDocEventTableStats().callsInProgress, 1);
  Post(record, FakeHdc(1));
  EXPECT_EQ(GetDocEventTableStats().callsInProgress, 0);
  // A second POST for the same DEVMODE has no hold to give back.
  Post(record, FakeHdc(1));
  EXPECT_EQ(GetDocEventTableStats().callsInProgress, 0);
  EXPECT_EQ(GetDocEventTableStats().held, 0);
}

// A PRE that cannot read the printer fails, hands out nothing and takes no
// hold, and its POST gives none back; the document events that need the
// printer fail too: the counters end where they began.
TEST_F(LinkedEvents, EventsThatCannotReadThePrinterLeaveTheCountersAsTheyWere) {
  HANDLE printer = Printer();
  RecordingDc dc;
  platform::InjectFault("GetPrinterW", ERROR_ACCESS_DENIED, 0, -1);
  DOCEVENT_CREATEDCPRE pre{};
  DEVMODEW* handed = nullptr;
  EXPECT_EQ(DrvDocumentEvent(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof handed, &handed), -1);
  EXPECT_EQ(handed, nullptr);
  EXPECT_EQ(DrvDocumentEvent(printer, dc.Hdc(), DOCUMENTEVENT_CREATEDCPOST, sizeof handed, &handed, 0, nullptr), 1);
  for (int event : {DOCUMENTEVENT_STARTDOCPRE, DOCUMENTEVENT_STARTPAGE})
    EXPECT_EQ(DrvDocumentEvent(printer, dc.Hdc(), event, 0, nullptr, 0, nullptr), -1) << event;
  for (int event : {DOCUMENTEVENT_ENDDOC, 77})
    EXPECT_EQ(DrvDocumentEvent(printer, dc.Hdc(), event, 0, nullptr, 0, nullptr), 1) << event;
  platform::ClearFaults();
  const DocEventTableStats stats = GetDocEventTableStats();
  EXPECT_EQ(stats.callsInProgress, 0);
  EXPECT_EQ(stats.held, 0);
  EXPECT_EQ(DrvDocumentEvent(printer, dc.Hdc(), DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr), 1);
  EXPECT_EQ(GetDocEventTableStats().inUse, 0);
}

// With two DCs between PRE and POST the table does not grow, however full:
// GDI holds pointers into it. Once both POSTs came, a lone call grows it.
TEST_F(LinkedEvents, TheTableGrowsOnlyWhenNoDevmodeIsHeld) {
  DocEventState* first = PreHeld();
  DocEventState* second = PreHeld();
  const DEVMODEW* pointer = &first->devmode.Public;
  for (int i = 0; i < 200; ++i) Post(PreHeld(), FakeHdc(100 + i));
  EXPECT_EQ(GetDocEventTableStats().capacity, 256);
  EXPECT_GE(GetDocEventTableStats().peak, 128);
  EXPECT_EQ(&first->devmode.Public, pointer);
  Post(first, FakeHdc(1));
  EXPECT_EQ(GetDocEventTableStats().capacity, 256);
  Post(second, FakeHdc(2));
  DocEventCall call;
  BeginDocEventCall(FakeHdc(1), DOCUMENTEVENT_ENDPAGE, nullptr, &call);
  EndDocEventCall(&call);
  EXPECT_EQ(GetDocEventTableStats().capacity, 512);
}

// A DC that finds no free record gets one of its own, which never moves.
TEST_F(LinkedEvents, AFullTableGivesEachDcARecordOfItsOwn) {
  std::vector<DocEventState*> held;
  for (int i = 0; i < 258; ++i) held.push_back(PreHeld());  // holds keep the table from growing
  const DocEventTableStats stats = GetDocEventTableStats();
  EXPECT_EQ(stats.capacity, 256);
  EXPECT_EQ(stats.overflow, 2);
  EXPECT_EQ(stats.inUse, 258);
  for (std::size_t i = 0; i < held.size(); ++i)
    for (std::size_t j = i + 1; j < held.size(); ++j) ASSERT_NE(held[i], held[j]);
  for (std::size_t i = 0; i < held.size(); ++i) Post(held[i], FakeHdc(i + 1));
  for (std::size_t i = 0; i < held.size(); ++i) {
    DocEventCall call;
    BeginDocEventCall(FakeHdc(i + 1), DOCUMENTEVENT_DELETEDC, nullptr, &call);
    // (The table may have grown, and moved, once no DEVMODE was held.)
    ASSERT_TRUE(call.shared);
    EXPECT_EQ(call.record->hdc, FakeHdc(i + 1));
    call.releaseRecord = true;
    EndDocEventCall(&call);
  }
  EXPECT_EQ(GetDocEventTableStats().inUse, 0);
  EXPECT_EQ(GetDocEventTableStats().overflow, 0);
}

// Above 512 records in use the reclaim runs, but live DCs, idle or not,
// keep their records: only a record whose DC never came to be could go.
TEST_F(LinkedEvents, ReclaimKeepsTheRecordsOfLiveDcs) {
  std::vector<DocEventState*> live;
  for (int i = 0; i < 513; ++i) {
    live.push_back(PreHeld());
    Post(live.back(), FakeHdc(i + 1));
  }
  EXPECT_EQ(GetDocEventTableStats().inUse, 513);
  for (int i = 0; i < 513; ++i) {
    DocEventCall call;
    BeginDocEventCall(FakeHdc(i + 1), DOCUMENTEVENT_ENDPAGE, nullptr, &call);
    ASSERT_TRUE(call.shared);
    ASSERT_EQ(call.record->hdc, FakeHdc(i + 1));
    EndDocEventCall(&call);
  }
  EXPECT_EQ(GetDocEventTableStats().inUse, 513);
  // A DC whose creation failed (its POST has no HDC) gives its record back.
  DocEventState* failed = PreHeld();
  Post(failed, nullptr);
  EXPECT_EQ(GetDocEventTableStats().inUse, 513);
}

// The reclaim starts above 512 records in use, not at 512: a record that
// nothing holds and no DC owns (its DC never came to be) stays while 512
// are in use and goes with the 513th.
TEST_F(LinkedEvents, ReclaimStartsAbove512RecordsInUse) {
  {
    DocEventCall abandon;
    abandon.record = PreHeld();
    abandon.shared = true;
    ReleaseDevmodeHold(&abandon);  // given up without its POST
  }
  for (int i = 0; i < 511; ++i) Post(PreHeld(), FakeHdc(i + 1));
  ASSERT_EQ(GetDocEventTableStats().inUse, 512);
  ASSERT_EQ(GetDocEventTableStats().held, 0);
  DocEventCall call;
  BeginDocEventCall(FakeHdc(1), DOCUMENTEVENT_ENDPAGE, nullptr, &call);
  EndDocEventCall(&call);
  EXPECT_EQ(GetDocEventTableStats().inUse, 512);
  // The 513th: the next call reclaims the abandoned record, and only it.
  Post(PreHeld(), FakeHdc(600));
  EXPECT_EQ(GetDocEventTableStats().inUse, 512);
  for (int i = 0; i < 511; ++i) {
    BeginDocEventCall(FakeHdc(i + 1), DOCUMENTEVENT_ENDPAGE, nullptr, &call);
    ASSERT_TRUE(call.shared);
    ASSERT_EQ(call.record->hdc, FakeHdc(i + 1));
    EndDocEventCall(&call);
  }
  EXPECT_EQ(GetDocEventTableStats().inUse, 512);
}

TEST_F(LinkedEvents, IdsWrapPastTheLastToOne) {
  SetNextDocEventId(0xFFFFFFFFu);
  DocEventState* last = PreHeld();
  DocEventState* next = PreHeld();
  EXPECT_EQ(last->id, 0xFFFFFFFFu);
  EXPECT_EQ(next->id, 1u);
}

// An event of a DC the table does not know adopts a record, so that its
// document keeps its state; its colour step counts as done.
TEST_F(LinkedEvents, AnUnknownDcAdoptsARecordOfItsOwn) {
  DocEventCall call;
  BeginDocEventCall(FakeHdc(9), DOCUMENTEVENT_STARTPAGE, nullptr, &call);
  ASSERT_TRUE(call.shared);
  EXPECT_EQ(call.record->hdc, FakeHdc(9));
  EXPECT_EQ(call.record->colourStepResult, 1u);
  call.record->setupCount = 1;
  EndDocEventCall(&call);
  BeginDocEventCall(FakeHdc(9), DOCUMENTEVENT_STARTPAGE, nullptr, &call);
  EXPECT_EQ(call.record->setupCount, 1u);
  EndDocEventCall(&call);
  // Without memory for a record the call works on one of its own: the
  // table full (its DEVMODEs held, so it cannot grow) and no block to be had.
  for (int i = 0; i < 256; ++i) PreHeld();
  platform::HeapFailNthAllocation(1);
  BeginDocEventCall(FakeHdc(10), DOCUMENTEVENT_STARTPAGE, nullptr, &call);
  platform::HeapFailNthAllocation(0);
  EXPECT_FALSE(call.shared);
  EXPECT_EQ(call.record, &call.scratch);
  EXPECT_EQ(call.record->colourStepResult, 1u);
  EndDocEventCall(&call);
}

// ---- The calibration query --------------------------------------------------------------

struct Script {
  std::vector<WORD> flags;
  std::vector<int> answers;
  DWORD failWith = 0;  // the module's call fails (answers 0) with this last error
  int queries = 0, prompts = 0;
};
Script* g_script = nullptr;

DWORD ScriptedQuery(LPCWSTR, char* text, DWORD) {
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(g_script->queries), g_script->flags.size() - 1);
  ++g_script->queries;
  if (g_script->failWith != 0) {
    SetLastError(g_script->failWith);
    return 0;
  }
  std::strcpy(text, "densities");
  return 0xABCD0000u | g_script->flags[at];  // only the low word counts
}
int ScriptedPrompt(HANDLE, LPCWSTR, DWORD, WORD) {
  const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(g_script->prompts), g_script->answers.size() - 1);
  ++g_script->prompts;
  return g_script->answers[at];
}

TEST_F(LinkedEvents, TheDensityQueryRepeatsWhileTheOwnerRetries) {
  struct Case {
    std::vector<WORD> flags;
    std::vector<int> answers;
    int queries, prompts;
    bool cancelled;
    WORD last;
    DWORD failWith;
    bool outOfMemory;
  } const kCases[] = {
      {{0x1}, {IDCANCEL}, 1, 0, false, 0x1},
      {{0x2, 0x2, 0x1}, {IDRETRY}, 3, 2, false, 0x1},
      {{0x14}, {IDRETRY, 10, IDCANCEL}, 3, 3, true, 0x14},  // Retry, Try Again, Cancel
      {{0x8}, {IDABORT}, 1, 1, true, 0x8},
      {{0x4}, {IDOK}, 1, 1, false, 0x4},  // prints on without densities
      // A call that ran out of memory is no calibration problem to ask about.
      {{0x1}, {IDCANCEL}, 1, 0, false, 0, ERROR_NOT_ENOUGH_MEMORY, true},
      {{0x1}, {IDCANCEL}, 1, 1, true, 0, ERROR_INVALID_DATA, false},
  };
  for (const Case& c : kCases) {
    Script script{c.flags, c.answers, c.failWith};
    g_script = &script;
    char text[512] = {};
    const DensityAnswer answer = QuerySensorDensities(ScriptedQuery, u"P", 1, text, ScriptedPrompt, nullptr, u"M");
    EXPECT_EQ(script.queries, c.queries);
    EXPECT_EQ(script.prompts, c.prompts);
    EXPECT_EQ(answer.cancelled, c.cancelled);
    EXPECT_EQ(answer.flags, c.last);
    EXPECT_EQ(answer.outOfMemory, c.outOfMemory);
  }
  g_script = nullptr;
}

// The engine is called under its lock; the calibration module, and with it
// the prompt that may wait for the job's owner, under no lock at all.
std::atomic<bool> g_probeEnabled{false};
BOOL LockHeldByCaller() {
  if (!g_probeEnabled) return FALSE;
  return std::async(std::launch::async, [] {
           BOOL held = FALSE;
           if (TryEnterCriticalSection(&DriverLock))
             LeaveCriticalSection(&DriverLock);
           else
             held = TRUE;
           if (ColourEngineLock().try_lock())
             ColourEngineLock().unlock();
           else
             held = TRUE;
           return held;
         }).get();
}

TEST_F(LinkedEvents, NoLockIsHeldWhileTheCalibrationModuleIsAsked) {
  HMODULE engine = InstallFake(u"KTRVCMSC.DLL");
  HMODULE calibration = InstallFake(u"KTRVLDCS.DLL");
  ASSERT_TRUE(engine && calibration);
  Fn<FakeEngineResetFn>(engine, "FakeEngineReset")(1);
  Fn<FakeEngineSetProbeFn>(engine, "FakeEngineSetProbe")(LockHeldByCaller);
  Fn<FakeEngineSetProbeFn>(calibration, "FakeEngineSetProbe")(LockHeldByCaller);
  const WORD flags[] = {0x2};
  Fn<FakeDensityScriptFn>(calibration, "FakeDensityScript")(flags, 1, nullptr);
  HANDLE printer = Printer();
  auto* info = reinterpret_cast<PRINTER_INFO_2W*>(GetPrinterLevel(printer, 2));
  ASSERT_NE(info, nullptr);
  LoadModelData(info->pDriverName, nullptr, FALSE);
  std::vector<BYTE> bytes = DefaultDevmode();
  RecordingDc dc;
  platform::ResetTerminalSessions();
  platform::QueueSessionMessageAnswer(IDCANCEL);  // the owner cancels
  g_probeEnabled = true;
  const int result = UploadColorTables(printer, dc.Hdc(), info, *reinterpret_cast<DriverDevmode*>(bytes.data()), 1);
  g_probeEnabled = false;
  GlobalFree(info);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(platform::TakeSessionMessageCalls().size(), 1u);
  platform::ResetTerminalSessions();
  EXPECT_EQ(Fn<FakeDensityCallsFn>(calibration, "FakeDensityCalls")(), 1);
  EXPECT_FALSE(Fn<FakeDensityLockHeldFn>(calibration, "FakeDensityLockHeld")(0));
  const std::vector<FakeEngineCall> calls = EngineCalls(engine);
  ASSERT_FALSE(calls.empty());
  for (const FakeEngineCall& call : calls) EXPECT_TRUE(call.lockHeld) << call.kind;
  Fn<FakeEngineSetProbeFn>(engine, "FakeEngineSetProbe")(nullptr);
  Fn<FakeEngineSetProbeFn>(calibration, "FakeEngineSetProbe")(nullptr);
}

// ---- The overlay bitmap's size ------------------------------------------------------------

std::vector<BYTE> Dib(int width, int height, int bits, DWORD compression, DWORD colours, DWORD imageBytes,
                      std::size_t total) {
  std::vector<BYTE> dib(total, 0);
  auto put32 = [&](int at, uint32_t v) { std::memcpy(dib.data() + at, &v, 4); };
  auto put16 = [&](int at, uint16_t v) { std::memcpy(dib.data() + at, &v, 2); };
  put32(0, 40);
  put32(4, static_cast<uint32_t>(width));
  put32(8, static_cast<uint32_t>(height));
  put16(12, 1);
  put16(14, static_cast<uint16_t>(bits));
  put32(16, compression);
  put32(20, imageBytes);
  put32(32, colours);
  return dib;
}

TEST(PackedDib, SizeHonoursColoursCompressionAndTheResource) {
  struct Case {
    const char* name;
    std::vector<BYTE> dib;
    DWORD available, expected;
  } const kCases[] = {
      {"full palette", Dib(64, 16, 1, BI_RGB, 0, 0, 176), 176, 40 + 8 + 128},
      {"two of 256 colours", Dib(8, 2, 8, BI_RGB, 2, 0, 64), 64, 40 + 8 + 16},
      {"top-down rows", Dib(8, -2, 8, BI_RGB, 2, 0, 64), 64, 40 + 8 + 16},
      {"run-length bits", Dib(100, 100, 8, BI_RLE8, 4, 30, 200), 200, 40 + 16 + 30},
      {"bit-field masks", Dib(4, 2, 16, BI_BITFIELDS, 0, 0, 80), 80, 40 + 12 + 16},
      {"short resource", Dib(64, 16, 1, BI_RGB, 0, 0, 100), 100, 100},
      {"huge claims", Dib(0x7FFFFFFF, 0x7FFFFFFF, 32, BI_RGB, 0, 0, 60), 60, 60},
      {"short header", Dib(1, 1, 1, BI_RGB, 0, 0, 40), 39, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(PackedDibBytes(c.dib.data(), c.available), c.expected) << c.name;
}

// ---- Concurrency -----------------------------------------------------------------------------

// DCs of many threads at once, each through the whole life of a DC with its
// own paper: every DEVMODE handed out is its DC's own at its POST, and the
// table ends empty. More DCs live at once than the table's first size.
TEST_F(LinkedEvents, ManyDcsOnManyThreads) {
  HANDLE printer = Printer();
  std::vector<BYTE> base = DefaultDevmode();
  constexpr int kThreads = 6, kDcsPerThread = 60;
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<std::unique_ptr<RecordingDc>> dcs;
      std::vector<DEVMODEW*> handed;
      const short papers[] = {DMPAPER_A4, DMPAPER_A5, DMPAPER_LETTER, DMPAPER_LEGAL};
      const short paper = papers[t % 4];
      std::vector<BYTE> mine = base;
      auto* dm = reinterpret_cast<DEVMODEW*>(mine.data());
      dm->dmPaperSize = paper;
      dm->dmFields |= DM_PAPERSIZE;
      for (int i = 0; i < kDcsPerThread; ++i) {
        dcs.push_back(std::make_unique<RecordingDc>());
        DOCEVENT_CREATEDCPRE pre{nullptr, nullptr, dm, FALSE};
        DEVMODEW* out = nullptr;
        DrvDocumentEvent(printer, nullptr, DOCUMENTEVENT_CREATEDCPRE, sizeof pre, &pre, sizeof out, &out);
        std::this_thread::yield();
        if (!out || out->dmPaperSize != paper) ++wrong;
        DrvDocumentEvent(printer, dcs.back()->Hdc(), DOCUMENTEVENT_CREATEDCPOST, sizeof out, &out, 0, nullptr);
      }
      for (auto& dc : dcs) {
        DWORD job = 1;
        for (int e : {DOCUMENTEVENT_STARTDOCPRE, DOCUMENTEVENT_STARTPAGE, DOCUMENTEVENT_ENDPAGE, DOCUMENTEVENT_ENDDOC})
          DrvDocumentEvent(printer, dc->Hdc(), e, 0, nullptr, 0, nullptr);
        (void)job;
        DrvDocumentEvent(printer, dc->Hdc(), DOCUMENTEVENT_DELETEDC, 0, nullptr, 0, nullptr);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  const DocEventTableStats stats = GetDocEventTableStats();
  EXPECT_EQ(stats.inUse, 0);
  EXPECT_EQ(stats.callsInProgress, 0);
  EXPECT_EQ(stats.held, 0);
}

}  // namespace
