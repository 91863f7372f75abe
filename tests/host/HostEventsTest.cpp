// The document events the host plays toward the printer's interface DLL
// (here the fake, which is also the printer's configuration file): their
// place among the graphics DLL's calls, the DEVMODE they hand back, the DC
// calls the interface DLL makes (escapes, AbortDoc), and a document the
// interface DLL renames or cancels.
#include <string>

#include "HostTestSupport.h"
#include "platform/DocumentEvent.h"

namespace {

using hosttest::HostTest;
using hosttest::kPrinter;
using hosttest::Settings;
using ktrvhost::GdiHost;

const char* EventName(ULONG event) {
  switch (event) {
    case DOCUMENTEVENT_CREATEDCPRE: return "CREATEDCPRE";
    case DOCUMENTEVENT_CREATEDCPOST: return "CREATEDCPOST";
    case DOCUMENTEVENT_RESETDCPRE: return "RESETDCPRE";
    case DOCUMENTEVENT_RESETDCPOST: return "RESETDCPOST";
    case DOCUMENTEVENT_STARTDOCPRE: return "STARTDOCPRE";
    case DOCUMENTEVENT_STARTPAGE: return "STARTPAGE";
    case DOCUMENTEVENT_ENDPAGE: return "ENDPAGE";
    case DOCUMENTEVENT_ENDDOCPRE: return "ENDDOCPRE";
    case DOCUMENTEVENT_ABORTDOC: return "ABORTDOC";
    case DOCUMENTEVENT_DELETEDC: return "DELETEDC";
    case DOCUMENTEVENT_ESCAPE: return "ESCAPE";
    case DOCUMENTEVENT_ENDDOCPOST: return "ENDDOCPOST";
    case DOCUMENTEVENT_STARTDOCPOST: return "STARTDOCPOST";
    default: return "?";
  }
}

class HostEvents : public HostTest {
 protected:
  void SetUp() override {
    HostTest::SetUp();
    if (HasFatalFailure()) return;
    Switch(kFakeEventsLog);
  }
  void Switch(DWORD switches) { Fn<FakeDriverEventsFn>("FakeDriverEvents")(switches); }
  // Events in capitals, driver calls as Sequence() names them, escapes as
  // "Escape"; from call `from` on.
  std::string Trace(std::size_t from = 0) const {
    std::string out;
    std::vector<FakeCall> calls = Calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
      const FakeCall& c = calls[i];
      if (hosttest::IsDrawingHook(c.index)) continue;
      out += out.empty() ? "" : " ";
      out += c.index == kFakeDocumentEvent ? EventName(c.value) : hosttest::HookName(c.index);
    }
    return out;
  }
  std::vector<FakeCall> Events() const { return Calls(kFakeDocumentEvent); }
};

// The sequence tools/host/README.md writes down: a DC, a document of one
// page on a whole-page surface, a reset between documents, an escape, the
// DC's end.
TEST_F(HostEvents, EveryHostCallPlaysItsEventsInThePlatformsOrder) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings(120, 90, 0)));
  EXPECT_EQ(Trace(), "CREATEDCPRE EnableDriver EnablePDEV CompletePDEV EnableSurface CREATEDCPOST");
  std::size_t mark = CallCount();
  ASSERT_TRUE(host.StartDoc(u"Events", hosttest::kJobFile)) << host.LastError();
  ASSERT_TRUE(host.StartPage());
  ASSERT_TRUE(host.EndPage());
  ASSERT_TRUE(host.EndDoc());
  EXPECT_EQ(Trace(mark),
            "STARTDOCPRE StartDoc STARTDOCPOST STARTPAGE StartPage ENDPAGE SendPage ENDDOCPRE EndDoc DisableSurface "
            "ENDDOCPOST");
  mark = CallCount();
  FakeDevmode dm = hosttest::Devmode(Settings(120, 90, 0), DMPAPER_A5);
  ASSERT_TRUE(host.ResetDC(&dm.dm));
  EXPECT_EQ(Trace(mark), "RESETDCPRE EnablePDEV CompletePDEV ResetPDEV DisablePDEV RESETDCPOST");
  mark = CallCount();
  DWORD copies = 2, answer = 0;
  EXPECT_GT(host.ExtEscape(SETCOPYCOUNT, sizeof copies, &copies, sizeof answer, &answer), 0);
  EXPECT_EQ(Trace(mark), "ESCAPE Escape");
  mark = CallCount();
  ASSERT_TRUE(host.DeleteDC());
  EXPECT_EQ(Trace(mark), "DELETEDC DisablePDEV DisableDriver");

  // Only CREATEDCPRE comes without the DC's handle.
  for (const FakeCall& e : Events()) EXPECT_EQ(e.flag, e.value != DOCUMENTEVENT_CREATEDCPRE) << EventName(e.value);
}

TEST_F(HostEvents, AbortAndDeleteInADocument) {
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings(120, 90, 0)));
  ASSERT_TRUE(host.StartDoc(u"Events", hosttest::kJobFile));
  ASSERT_TRUE(host.StartPage());
  std::size_t mark = CallCount();
  ASSERT_TRUE(host.AbortDoc());
  EXPECT_EQ(Trace(mark), "ABORTDOC EndDoc DisableSurface");
  ASSERT_TRUE(host.StartDoc(u"Events", hosttest::kJobFile));
  mark = CallCount();
  ASSERT_TRUE(host.DeleteDC());
  EXPECT_EQ(Trace(mark), "ABORTDOC EndDoc DisableSurface DELETEDC DisablePDEV DisableDriver");
}

// The DEVMODE the interface DLL hands back at CREATEDCPRE and RESETDCPRE is
// the one the graphics DLL gets.
TEST_F(HostEvents, TheInterfaceDllsDevmodeReachesTheGraphicsDll) {
  Switch(kFakeEventsLog | kFakeEventsDevmodeA3);
  GdiHost host;
  FakeDevmode dm = hosttest::Devmode(Settings(120, 90, 0), DMPAPER_A5);
  ASSERT_TRUE(host.CreateDC(kPrinter, &dm.dm)) << host.LastError();
  EXPECT_EQ(Calls(INDEX_DrvEnablePDEV).at(0).value, static_cast<ULONG>(DMPAPER_A3));
  EXPECT_EQ(reinterpret_cast<const DEVMODEW*>(host.Devmode().data())->dmPaperSize, DMPAPER_A3);
  ASSERT_TRUE(host.ResetDC(&dm.dm));
  EXPECT_EQ(Calls(INDEX_DrvEnablePDEV).at(1).value, static_cast<ULONG>(DMPAPER_A3));
}

// A DC that cannot be made is told with a CREATEDCPOST without a handle.
TEST_F(HostEvents, AFailedCreateDcEndsItsPairWithoutAHandle) {
  FakeSettings failing = Settings(120, 90, 0);
  failing.fail = kFakeFailEnablePdev;
  FakeDevmode dm = hosttest::Devmode(failing);
  GdiHost host;
  EXPECT_FALSE(host.CreateDC(kPrinter, &dm.dm));
  EXPECT_EQ(Trace(), "CREATEDCPRE EnableDriver EnablePDEV CREATEDCPOST DisableDriver");
  ASSERT_EQ(Events().size(), 2u);
  EXPECT_FALSE(Events()[1].flag);
}

// STARTDOCPOST learns the spooler's job; an escape the interface DLL makes
// on the DC there reaches the graphics DLL; a renamed document is spooled
// under its new name.
TEST_F(HostEvents, StartDocTellsTheJobAndTakesTheInterfaceDllsName) {
  Switch(kFakeEventsLog | kFakeEventsAskJobId | kFakeEventsRename);
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings(120, 90, 0)));
  const std::size_t mark = CallCount();
  ASSERT_TRUE(host.StartDoc(u"Original", hosttest::kJobFile));
  EXPECT_EQ(Trace(mark), "STARTDOCPRE StartDoc STARTDOCPOST ESCAPE Escape");
  const std::vector<FakeCall> events = Events();
  EXPECT_EQ(std::u16string(events.at(events.size() - 3).name), u"Original");
  EXPECT_EQ(events.at(events.size() - 2).count, host.JobId());
  EXPECT_EQ(Calls(INDEX_DrvEscape).back().value, 11023u);
  EXPECT_EQ(std::u16string(Calls(INDEX_DrvStartDoc).back().name), u"Renamed");
  std::vector<BYTE> job(4096);
  DWORD needed = 0;
  ASSERT_TRUE(GetJobW(host.Printer(), host.JobId(), 1, job.data(), static_cast<DWORD>(job.size()), &needed));
  EXPECT_EQ(std::u16string(reinterpret_cast<const JOB_INFO_1W*>(job.data())->pDocument), u"Renamed");
  ASSERT_TRUE(host.EndDoc());
}

// An interface DLL that cancels the job at STARTPAGE (aborting the document
// on the DC itself): the page is refused and the job ends aborted.
TEST_F(HostEvents, ACancelAtStartPageEndsTheDocument) {
  Switch(kFakeEventsLog | kFakeEventsCancelPage);
  GdiHost host;
  ASSERT_TRUE(Open(host, Settings(120, 90, 0)));
  ASSERT_TRUE(host.StartDoc(u"Events", hosttest::kJobFile));
  const std::size_t mark = CallCount();
  EXPECT_FALSE(host.StartPage());
  EXPECT_EQ(Trace(mark), "STARTPAGE ABORTDOC EndDoc DisableSurface");
  EXPECT_FALSE(host.InDocument());
  EXPECT_TRUE(host.Aborted());
  EXPECT_EQ(Calls(INDEX_DrvEndDoc).back().value, static_cast<ULONG>(ED_ABORTDOC));
  EXPECT_TRUE(Calls(INDEX_DrvStartPage).empty());
}

// Without DrvDocumentEvent, or with the events switched off in the host,
// the graphics DLL is driven alone.
TEST_F(HostEvents, EventsCanBeLeftOut) {
  ktrvhost::HostOptions options;
  options.documentEvents = false;
  GdiHost host(options);
  ASSERT_TRUE(Open(host, Settings(120, 90, 0)));
  EXPECT_EQ(host.InterfaceModule(), nullptr);
  ASSERT_TRUE(host.StartDoc(u"Events", hosttest::kJobFile));
  ASSERT_TRUE(host.EndDoc());
  EXPECT_TRUE(Events().empty());
}

}  // namespace
