// Document and page hooks in BandingMode, whole jobs in-process: how many
// pages and sheets a job puts out (also when DrvSendPage follows the band
// walk), N-up sheets, duplex sides, blank-page skipping, an abort in the
// middle of a page, a failing WritePrinter and the cause it leaves, a
// transform the colour module cannot make, a missing compression module and
// the screens of a second document. Every job file is read by the
// independent decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "BandJobTestSupport.h"
#include "DdiHooks.h"
#include "Escapes.h"
#include "HalftoneScreens.h"
#include "NupSheet.h"
#include "ScreenSelection.h"

namespace {

using namespace rendertest;

// A hook as GDI gets it: the entry of the table DrvEnableDriver hands out.
template <typename Fn>
Fn TableHook(ULONG index) {
  for (int i = 0; i < kHookCount; ++i)
    if (HookTable()[i].iFunc == index) return reinterpret_cast<Fn>(HookTable()[i].pfn);
  return nullptr;
}

class DocumentJob : public BandJobTest {
 protected:
  // `pages` pages painted by `paint`, each followed by DrvSendPage when
  // asked (GDI may or may not make that call after a band walk).
  void Pages(int pages, const Painter& paint, bool sendPage = false) {
    for (int i = 0; i < pages; ++i) {
      SCOPED_TRACE(::testing::Message() << "page " << i + 1);
      ASSERT_TRUE(PrintPage(paint));
      if (sendPage) {
        ASSERT_TRUE(DrvSendPage(m_so));
      }
    }
  }
  DecodedJob Decoded(bool images = false) {
    DecodedJob job = DecodeJob(JobPath(), images);
    if (job.status != -1) {
      EXPECT_EQ(job.errors, "");
    }
    return job;
  }
};

TEST_F(DocumentJob, HooksRefuseWithoutAPdev) {
  EXPECT_FALSE(DrvStartDoc(nullptr, nullptr, 0));
  EXPECT_FALSE(DrvStartPage(nullptr));
  EXPECT_FALSE(DrvSendPage(nullptr));
  EXPECT_FALSE(DrvEndDoc(nullptr, 0));
}

// Each page goes out once, whether or not DrvSendPage follows its band
// walk; an N-up job of 2 x 2 cells with 5 pages puts out two sheets, the
// second at the document end, and never an empty third. The same jobs with
// 4 pages put out one sheet.
TEST_F(DocumentJob, EachPageAndSheetGoesOutOnce) {
  struct Case {
    int multipage;  // 0: one page per sheet, 2: 2 x 2
    int pages;
    size_t sheets;
  };
  for (const Case& c : {Case{0, 3, 3}, Case{2, 5, 2}, Case{2, 4, 1}})
    for (bool sendPage : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "multipage " << c.multipage << ", " << c.pages << " pages, send page "
                                        << sendPage);
      BandJobOptions options;
      options.edit = [&](DriverDevmode& d) { SetNup(d, c.multipage); };
      Open(options);
      if (HasFatalFailure()) return;
      ASSERT_EQ(UsesNup(Pdev()), c.multipage != 0);
      ASSERT_TRUE(StartJob());
      GiveTransform();
      Pages(c.pages, Solid(0x20, 0x60, 0xC0), sendPage);
      ASSERT_TRUE(EndJob());
      const DecodedJob job = Decoded();
      if (job.status == -1) GTEST_SKIP() << "python3 is not available";
      EXPECT_EQ(job.status, 0);
      EXPECT_EQ(job.pages.size(), c.sheets);
      for (const DecodedPage& page : job.pages) EXPECT_EQ(page.endType, "0xFF");
      Close();
    }
}

// The N-up sheet holds each page in its cell: with 5 pages the first sheet
// has ink in all four quarters, the second in one quarter only.
TEST_F(DocumentJob, NupSheetsHoldTheirCells) {
  BandJobOptions options;
  options.edit = [](DriverDevmode& d) {
    SetNup(d, 2);
    d.Private.PageBorderCopy = d.Private.UDdwPageBorder = 0;
  };
  Open(options);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(StartJob());
  GiveTransform();
  Pages(5, Solid(0x00, 0x00, 0x00));
  ASSERT_TRUE(EndJob());
  const DecodedJob job = Decoded(true);
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.pages.size(), 2u);
  auto quarterInk = [](const DecodedPlane& k, int qx, int qy) {
    const int w = k.width / 2, h = k.height / 2;
    // The middle of the quarter, away from margins and gutters.
    return k.At(qx * w + w / 2, qy * h + h / 2) != 0;
  };
  ASSERT_EQ(job.pages[0].planes.count('K'), 1u);
  int first = 0, second = 0;
  for (int qy = 0; qy < 2; ++qy)
    for (int qx = 0; qx < 2; ++qx) {
      first += quarterInk(job.pages[0].planes.at('K'), qx, qy);
      second += quarterInk(job.pages[1].planes.at('K'), qx, qy);
    }
  EXPECT_EQ(first, 4);
  EXPECT_EQ(second, 1);
}

// A duplex job's pages alternate front and back in their plane parameters.
TEST_F(DocumentJob, DuplexPagesAlternateSides) {
  BandJobOptions options;
  options.edit = [](DriverDevmode& d) {
    d.Public.dmDuplex = DMDUP_VERTICAL;
    d.Public.dmFields |= DM_DUPLEX;
  };
  Open(options);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(StartJob());
  GiveTransform();
  Pages(3, Solid(0x80, 0x80, 0x80));
  ASSERT_TRUE(EndJob());
  const DecodedJob job = Decoded();
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  ASSERT_EQ(job.pages.size(), 3u);
  const char* sides[] = {"0x10000", "0x20000", "0x10000"};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(job.pages[i].duplexSides.size(), 4u);
    for (const std::string& side : job.pages[i].duplexSides) EXPECT_EQ(side, sides[i]);
  }
}

// With blank-page skipping on, a white page of a simplex job ends with type
// 0x7F and a page with ink with 0xFF; with skipping off both end with 0xFF.
// Compressed and raw.
TEST_F(DocumentJob, BlankPagesEndAsSkippable) {
  for (bool skip : {true, false})
    for (bool compress : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "skip " << skip << " compress " << compress);
      BandJobOptions options;
      options.compress = compress;
      options.edit = [&](DriverDevmode& d) {
        d.Private.UDBlankPaper_Skip = skip ? 1 : 0;
        d.Public.dmDuplex = DMDUP_SIMPLEX;  // the sample printers default to duplex
        d.Public.dmFields |= DM_DUPLEX;
      };
      Open(options);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(StartJob());
      GiveTransform();
      ASSERT_TRUE(PrintPage());
      ASSERT_TRUE(PrintPage(Solid(0xFF, 0x00, 0x00)));
      ASSERT_TRUE(EndJob());
      const DecodedJob job = Decoded();
      if (job.status == -1) GTEST_SKIP() << "python3 is not available";
      ASSERT_EQ(job.pages.size(), 2u);
      EXPECT_EQ(job.pages[0].endType, skip ? "0x7F" : "0xFF");
      EXPECT_EQ(job.pages[1].endType, "0xFF");
      Close();
    }
}

// An abort in the middle of the second page: the band fails, the page
// already begun ends with 0x7F and its planes close, the job ends cleanly
// and nothing of the page is left for the next document.
TEST_F(DocumentJob, AbortInTheMiddleOfAPageEndsItAbandoned) {
  for (bool compress : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "compress " << compress);
    BandJobOptions options;
    options.compress = compress;
    Open(options);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartJob());
    GiveTransform();
    ASSERT_TRUE(PrintPage(Solid(0x40, 0x40, 0x40)));
    // Two bands of the second page go out, the third is aborted.
    platform::engine::SetAbortAfterChecks(3);
    EXPECT_FALSE(PrintPage(Solid(0x40, 0x40, 0x40)));
    platform::engine::SetAbortAfterChecks(0);
    EXPECT_TRUE(EndJob(ED_ABORTDOC));
    const DecodedJob job = Decoded();
    if (job.status == -1) GTEST_SKIP() << "python3 is not available";
    EXPECT_EQ(job.status, 0);
    ASSERT_EQ(job.pages.size(), 2u);
    EXPECT_EQ(job.pages[0].endType, "0xFF");
    EXPECT_EQ(job.pages[1].endType, "0x7F");
    Close();
  }
}

// A conversion the colour module refuses (here a handle it has released)
// fails the band; the page already begun ends as abandoned, so the file
// stays whole.
TEST_F(DocumentJob, FailedConversionEndsThePageAbandoned) {
  Open(BandJobOptions{});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(StartJob());
  GiveTransform();
  ColorModuleBinding& module = Pdev()->colorModule;
  ASSERT_TRUE(PrintPage(Solid(0x30, 0x30, 0x90)));
  const ColorTransformHandle stale = module.transforms[0];
  ASSERT_EQ(module.FreeColorTransform(stale), nullptr);
  // The page starts in the stream with its first band, whose conversion
  // then fails.
  EXPECT_FALSE(PrintPage(Solid(0x30, 0x30, 0x90)));
  EXPECT_TRUE(EndJob(ED_ABORTDOC));
  const DecodedJob job = Decoded();
  if (job.status == -1) GTEST_SKIP() << "python3 is not available";
  EXPECT_EQ(job.status, 0);
  ASSERT_EQ(job.pages.size(), 2u);
  EXPECT_EQ(job.pages[0].endType, "0xFF");
  EXPECT_EQ(job.pages[1].endType, "0x7F");
}

// A WritePrinter that fails in the middle of a page stops the job: the band
// fails, later pages are refused, the document end writes nothing more, and
// the file holds only what was written before the failure.
TEST_F(DocumentJob, FailedWriteStopsTheJob) {
  for (bool shortWrite : {false, true}) {
    SCOPED_TRACE(::testing::Message() << "short write " << shortWrite);
    Open(BandJobOptions{});
    if (HasFatalFailure()) return;
    ASSERT_TRUE(StartJob());
    GiveTransform();
    ASSERT_TRUE(PrintPage(Solid(0x30, 0x90, 0x30)));
    const std::size_t before = JobBytes().size();
    if (shortWrite)
      platform::SetShortWrite(2, 7);
    else
      platform::InjectFault("WritePrinter", ERROR_DISK_FULL, 1, -1);
    EXPECT_FALSE(PrintPage(Solid(0x30, 0x90, 0x30)));
    EXPECT_TRUE(Pdev()->state & kStateOutputFailed);
    const std::size_t atFailure = JobBytes().size();
    EXPECT_GE(atFailure, before);
    platform::ClearFaults();
    platform::SetShortWrite(0, 0);
    // The write's cause stays the job's: a later hook, called as GDI calls
    // it, reports it again whatever the clean-up did to the last error.
    SetLastError(0);
    EXPECT_FALSE(TableHook<PFN_DrvStartPage>(INDEX_DrvStartPage)(m_so));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(shortWrite ? ERROR_WRITE_FAULT : ERROR_DISK_FULL));
    EXPECT_FALSE(DrvStartPage(m_so));
    EXPECT_FALSE(EndJob());
    EXPECT_EQ(JobBytes().size(), atFailure);
    Close();
  }
}

// A transform sent by escape that the colour module cannot make (here it
// runs out of memory) fails the escape and the job with the module's cause,
// rather than leave the handle null and the pages white as for a transform
// never sent.
TEST_F(DocumentJob, TransformTheModuleCannotMakeFailsTheJob) {
  Open(BandJobOptions{});
  if (HasFatalFailure()) return;
  ASSERT_TRUE(StartJob());
  std::vector<BYTE> block(kTransformBlockHeaderBytes);
  const uint32_t size = kTransformBlockHeaderBytes;
  std::memcpy(block.data(), &size, sizeof size);
  const unsigned long long before = platform::ModuleAllocationCount();
  platform::ModuleFailNthAllocation(1);
  SetLastError(0);
  const ULONG result = DrvEscape(m_so, ESC_SETCOLORTRANSFORM0, size, block.data(), 0, nullptr);
  const DWORD error = GetLastError();
  platform::ModuleFailNthAllocation(0);
  if (platform::ModuleAllocationCount() == before) GTEST_SKIP() << "the modules are built without the allocation gate";
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(Pdev()->colorModule.transforms[0], nullptr);
  EXPECT_TRUE(Pdev()->state & kStateOutputFailed);
  SetLastError(0);
  EXPECT_FALSE(TableHook<PFN_DrvStartPage>(INDEX_DrvStartPage)(m_so));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EndJob();
  EXPECT_TRUE(JobBytes().empty());
}

// DrvStartDoc needs the compression module even when blocks go out raw; a
// failed start leaves no job buffer, module or document name behind.
TEST_F(DocumentJob, MissingCompressionModuleFailsTheDocument) {
  for (bool compress : {true, false}) {
    SCOPED_TRACE(::testing::Message() << "compress " << compress);
    BandJobOptions options;
    options.compress = compress;
    options.compressModule = u"KTRVNONE.DLL";
    Open(options);
    if (HasFatalFailure()) return;
    std::u16string name(u"No compression");
    EXPECT_FALSE(DrvStartDoc(m_so, name.data(), 7));
    PDEV* pdev = Pdev();
    EXPECT_EQ(pdev->spool.base, nullptr);
    for (const PlaneBlockBuffer& block : pdev->blocks) EXPECT_EQ(block.base, nullptr);
    EXPECT_EQ(pdev->whiteLines, nullptr);
    EXPECT_EQ(pdev->docName, nullptr);
    EXPECT_EQ(pdev->compressModule.module, nullptr);
    EXPECT_EQ(pdev->colorModule.module, nullptr);
    EXPECT_FALSE(pdev->state & kStateDocumentStarted);
    Close();
  }
}

// The screens belong to the document: each document's tone curves, sent
// by escape after DrvStartDoc as the interface DLL sends them, build that
// document's screens, also on a PDEV that printed a document before; the
// job id and the job's log are the new document's.
TEST_F(DocumentJob, SecondDocumentBuildsItsOwnScreens) {
  Open(BandJobOptions{});
  if (HasFatalFailure()) return;
  PDEV* pdev = Pdev();
  auto curves = [](int divisor) {
    std::vector<uint8_t> c(4 * 256);
    for (int i = 0; i < 4 * 256; ++i) c[i] = static_cast<uint8_t>((i % 256) / divisor);
    return c;
  };
  auto kThresholds = [&]() {
    const HalftoneScreen& k = pdev->screensColor.planes[3];
    return std::vector<uint8_t>(k.thresholds, k.thresholds + k.stride * k.height);
  };
  std::vector<std::vector<uint8_t>> used;
  std::vector<DWORD> jobIds;
  for (int divisor : {2, 1}) {
    SCOPED_TRACE(::testing::Message() << "curve divisor " << divisor);
    ASSERT_TRUE(StartJob(u"Document"));
    jobIds.push_back(pdev->jobId);
    EXPECT_EQ(std::string(pdev->jobLog, pdev->jobLogLength), "");
    NoteInJobLog(pdev, "a line of this document");
    GiveTransform();
    std::vector<uint8_t> c = curves(divisor);
    EXPECT_EQ(DrvEscape(m_so, ESC_SETTONECURVES, static_cast<ULONG>(c.size()), c.data(), 0, nullptr), 1u);
    ASSERT_TRUE(PrintPage(Solid(0x80, 0x80, 0x80)));
    ASSERT_TRUE(HasAllScreenMatrices(pdev->screensColor));
    used.push_back(kThresholds());
    // What these curves give when built afresh.
    BuildJobScreens(pdev, c.data());
    EXPECT_EQ(kThresholds(), used.back());
    ASSERT_TRUE(EndJob());
    for (const HalftoneScreenSet* set :
         {&pdev->screensColor, &pdev->screensColorTurned, &pdev->screensMono, &pdev->screensMonoTurned})
      EXPECT_FALSE(HasScreenMatrices(*set));
    EXPECT_EQ(pdev->jobId, 0u);
  }
  EXPECT_NE(used[0], used[1]);
  EXPECT_NE(jobIds[0], jobIds[1]);
}

}  // namespace
