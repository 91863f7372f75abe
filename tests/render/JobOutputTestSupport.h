// A print job under way on the installed sample printer, written to a job
// file in the sandbox, and a PDEV in test memory whose spool buffer sends
// to it: for the tests of the spool buffer and the PJL writers, which need
// WritePrinter but no enabled device.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "InstalledDriverTest.h"
#include "Pdev.h"
#include "RenderTestSupport.h"
#include "SpoolBuffer.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace rendertest {

class JobOutputTest : public ktrvtest::InstalledDriverTest {
 protected:
  static constexpr const char16_t* kJobFile = u"C:\\Jobs\\job.prn";

  void SetUp() override {
    InstalledDriverTest::SetUp();
    if (HasFatalFailure()) return;
    SHCreateDirectoryExW(nullptr, u"C:\\Jobs", nullptr);
    std::u16string name(kPrinter), document(u"Job output test"), file(kJobFile);
    ASSERT_TRUE(OpenPrinterW(name.data(), &m_printer, nullptr));
    DOC_INFO_1W info{document.data(), file.data(), nullptr};
    ASSERT_NE(StartDocPrinterW(m_printer, 1, reinterpret_cast<LPBYTE>(&info)), 0u);
    m_jobOpen = true;
    m_pdev = SyntheticPdev();
    m_pdev->printerHandle = m_printer;
    ASSERT_TRUE(AllocateSpoolBuffer(m_pdev.get()));
  }

  void TearDown() override {
    platform::ClearFaults();
    platform::SetShortWrite(0, 0);
    if (m_pdev) {
      FreeSpoolBuffer(m_pdev.get());
      FreeText(m_pdev->secureJobName);
      for (JobText& text : m_pdev->jobTexts) FreeText(text);
      FreeText(m_pdev->applicationName);
      FreeText(m_pdev->jobInfoCommand);
    }
    if (m_jobOpen) EndDocPrinter(m_printer);
    if (m_printer) ClosePrinter(m_printer);
    m_jobOpen = false;
    m_printer = nullptr;
    m_pdev.reset();
    InstalledDriverTest::TearDown();
  }

  // The bytes the spooler has received so far.
  std::string Sent() { return ReadWinFile(platform::JobBytesFile(kJobFile)); }

  PDEV* Pdev() { return m_pdev.get(); }

 public:
  // A job text as the escapes store it: the bytes and two zero bytes in a
  // global block of their length + 2.
  static void SetText(JobText& field, std::string_view text) {
    FreeText(field);
    field.bytes = static_cast<BYTE*>(GlobalAlloc(GPTR, text.size() + 2));
    ASSERT_NE(field.bytes, nullptr);
    std::memcpy(field.bytes, text.data(), text.size());
    field.size = static_cast<uint32_t>(text.size() + 2);
  }
  // The job-information block: exactly its bytes, with their count.
  static void SetBlock(JobText& field, std::string_view bytes) {
    SetText(field, bytes);
    field.size = static_cast<uint32_t>(bytes.size());
  }
  static void FreeText(JobText& field) {
    if (field.bytes) GlobalFree(field.bytes);
    field = JobText{};
  }


 protected:
  HANDLE m_printer = nullptr;
  bool m_jobOpen = false;
  std::unique_ptr<PDEV> m_pdev;
};

}  // namespace rendertest
