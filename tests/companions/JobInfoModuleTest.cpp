// The job-information module stand-ins put beside the installed driver:
// each call recorded, the answers from the script, and no answer written
// past the caller's buffer or taken from a malformed request.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "InstalledDriverTest.h"
#include "JobInfoModuleContract.h"
#include "JobInfoStandIn.h"
#include "platform/WinModule.h"
#include "platform/WinReg.h"

namespace {

constexpr const char16_t* kKey = kJobInfoStandInKey;

class JobInfoModules : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override {
    InstalledDriverTest::SetUp();
    for (const char* name : {"KTRVJWMK.DLL", "KTRVJINF.DLL"}) {
      std::ifstream in(std::string(KTRV_JOBINFO_MODULE_DIR) + "/" + name, std::ios::binary);
      ASSERT_TRUE(in.good()) << name;
      // The file name is widened one byte per char16_t, which is only correct for plain ASCII
      // names such as these two.
      WriteWinFile(DriverFile(std::u16string(name, name + std::strlen(name))),
                   std::string(std::istreambuf_iterator<char>(in), {}));
    }
    // Both loads use the copied path from DriverFile, not the build directory, so a missing copy
    // shows up here as a null handle.
    m_wmk = LoadLibraryW(DriverFile(u"KTRVJWMK.DLL").c_str());
    m_inf = LoadLibraryW(DriverFile(u"KTRVJINF.DLL").c_str());
    ASSERT_NE(m_wmk, nullptr);
    ASSERT_NE(m_inf, nullptr);
  }
  void TearDown() override {
    // A failed ASSERT in SetUp returns early and can leave a handle null, so each one is freed
    // only when it was loaded.
    if (m_wmk) FreeLibrary(m_wmk);
    if (m_inf) FreeLibrary(m_inf);
    InstalledDriverTest::TearDown();
  }
  template <class F>
  F Bind(HMODULE m, const char* name) {
    // Casting through a plain function pointer turns the export into any typed signature. A
    // missing export gives null, which every test checks before calling.
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(m, name)));
  }
  static void Script(const char16_t* name, DWORD type, const void* data, DWORD bytes) {
    HKEY key = nullptr;
    // The key is created if absent. A failed ASSERT here only leaves Script; the calling test then
    // goes on unscripted.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), bytes), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void ScriptText(const char16_t* name, const std::u16string& text) {
    // The byte count includes the terminator: "1" is 2 UTF-16 units, so 4 bytes.
    Script(name, REG_SZ, text.c_str(), DWORD((text.size() + 1) * sizeof(char16_t)));
  }
  static std::vector<std::u16string> Calls() { return JobInfoStandInCalls(); }

  HMODULE m_wmk = nullptr, m_inf = nullptr;
};

// Before any value is scripted, the watermark query answers FALSE and the setting call answers
// TRUE.
TEST_F(JobInfoModules, WatermarkModuleRecordsAndAnswersFromItsScript) {
  auto setting = Bind<JobInfoWMK_SettingWFn>(m_wmk, "JobInfoWMK_SettingW");
  auto on = Bind<JobInfoWMK_IsJobInfoWMK_ONWFn>(m_wmk, "JobInfoWMK_IsJobInfoWMK_ONW");
  ASSERT_NE(setting, nullptr);
  ASSERT_NE(on, nullptr);
  EXPECT_EQ(on(kPrinter), FALSE);
  EXPECT_EQ(setting(nullptr, kPrinter), TRUE);
  const DWORD one = 1, zero = 0;
  Script(u"WatermarkOn", REG_DWORD, &one, sizeof one);
  Script(u"SettingResult", REG_DWORD, &zero, sizeof zero);
  // A null printer name is accepted and logged as "(null)".
  EXPECT_EQ(on(nullptr), TRUE);
  EXPECT_EQ(setting(nullptr, nullptr), FALSE);
  // A script value of the wrong type counts as absent.
  ScriptText(u"WatermarkOn", u"1");
  EXPECT_EQ(on(kPrinter), FALSE);
  // One log entry per call, including the one made after the wrong-typed value. The null first
  // argument of JobInfoWMK_SettingW is logged as 0.
  const std::vector<std::u16string> expected = {
      u"JobInfoWMK_IsJobInfoWMK_ONW Sample Colour Printer", u"JobInfoWMK_SettingW 0 Sample Colour Printer",
      u"JobInfoWMK_IsJobInfoWMK_ONW (null)", u"JobInfoWMK_SettingW 0 (null)",
      u"JobInfoWMK_IsJobInfoWMK_ONW Sample Colour Printer"};
  EXPECT_EQ(Calls(), expected);
}

TEST_F(JobInfoModules, JobInfoCommandInTwoCallsAndNeverPastTheBuffer) {
  auto cmd = Bind<GetJobInfoCmdFn>(m_inf, "GetJobInfoCmd");
  ASSERT_NE(cmd, nullptr);
  const char printer[] = "Sample Colour Printer", cap[] = "C:\\KTRV.CAP", app[] = "Editor";
  JobInfoRequest plain{printer, cap, 42, 2, 0};
  JobInfoRequestWithApplication named{printer, cap, 43, 4, app, 0};

  // Starting at 99 shows that the unscripted call overwrites the length with 0 instead of leaving
  // it.
  DWORD length = 99;
  EXPECT_EQ(cmd(kJobInfoModePlain, &plain, nullptr, &length), 1);
  EXPECT_EQ(length, 0u);  // no script: no command

  const std::u16string command = u"@PJL SET JOBATTR=\"@STANDIN\"\r\n";
  ScriptText(u"Command", command);
  // With no buffer the call only reports the size. It equals the command's character count because
  // this command is ASCII and is answered one byte per character.
  EXPECT_EQ(cmd(kJobInfoModeWithApplication, &named, nullptr, &length), 1);
  ASSERT_EQ(length, command.size());
  // Four '#' guard bytes follow the command so that any write past the reported length would show.
  std::vector<char> buffer(length + 4, '#');
  DWORD small = length - 1;
  // One byte short: the call answers 1, puts the needed size back in small and writes nothing.
  EXPECT_EQ(cmd(kJobInfoModeWithApplication, &named, buffer.data(), &small), 1);  // too small: size only
  EXPECT_EQ(small, length);
  EXPECT_EQ(buffer[0], '#');
  // With room for the command it answers 0 and writes exactly length bytes with no terminator, so
  // buffer[length] keeps its guard.
  EXPECT_EQ(cmd(kJobInfoModeWithApplication, &named, buffer.data(), &length), 0);
  EXPECT_EQ(std::string(buffer.data(), length), "@PJL SET JOBATTR=\"@STANDIN\"\r\n");
  EXPECT_EQ(buffer[length], '#');

  // Malformed requests answer no command.
  EXPECT_EQ(cmd(1, &plain, nullptr, &length), -1);
  EXPECT_EQ(cmd(kJobInfoModePlain, nullptr, nullptr, &length), -1);
  EXPECT_EQ(cmd(kJobInfoModePlain, &plain, nullptr, nullptr), -1);
  // A request without a printer name is still answered, not refused.
  JobInfoRequest noName{nullptr, cap, 1, 1, 0};
  EXPECT_EQ(cmd(kJobInfoModePlain, &noName, nullptr, &length), 1);

  const std::vector<std::u16string> calls = Calls();
  // All eight cmd calls above are logged, refused ones included. Entries ending "size" come from
  // calls without a buffer and "fill" from the call that wrote the command.
  ASSERT_EQ(calls.size(), 8u);
  EXPECT_EQ(calls[0], u"GetJobInfoCmd 0 Sample Colour Printer job 42 pages 2 size");
  EXPECT_EQ(calls[3], u"GetJobInfoCmd 2 Sample Colour Printer job 43 pages 4 application Editor fill");
  EXPECT_EQ(calls[4], u"GetJobInfoCmd refused mode 1");
  EXPECT_EQ(calls[7], u"GetJobInfoCmd 0 (null) job 1 pages 1 size");
}

TEST_F(JobInfoModules, PrintingApplicationFillsTwoBoundedFields) {
  auto application = Bind<GetPrintingApplicationFn>(m_inf, "GetPrintingApplication");
  ASSERT_NE(application, nullptr);
  struct Case {
    const char16_t* name;
    const char16_t* alternative;
    std::string first, second;
  };
  // 80 characters is longer than a field. The expectations hold only with 60-byte fields: 59
  // characters and a terminator.
  const std::u16string longName(80, u'x');
  const Case cases[] = {
      {nullptr, nullptr, "", ""},
      {u"Editor", u"EDITOR.EXE", "Editor", "EDITOR.EXE"},
      {u"", u"VIEW.EXE", "", "VIEW.EXE"},
      {longName.c_str(), longName.c_str(), std::string(59, 'x'), std::string(59, 'x')},
  };
  // Scripted values are never removed, so the first case runs before anything is scripted and
  // gives two empty fields. Each later case overwrites both values.
  for (const Case& c : cases) {
    if (c.name) ScriptText(u"Application", c.name);
    if (c.alternative) ScriptText(u"AlternativeApplication", c.alternative);
    std::vector<char> buffer(JOBINFO_APPLICATION_BYTES + 4, '#');
    DWORD length = JOBINFO_APPLICATION_BYTES;
    // The buffer is exactly the full size, so the call answers 0 and leaves the length as it was.
    EXPECT_EQ(application(0, buffer.data(), &length), 0);
    EXPECT_EQ(length, DWORD(JOBINFO_APPLICATION_BYTES));
    EXPECT_EQ(std::string(buffer.data()), c.first);
    // The second field starts JOBINFO_APPLICATION_FIELD_BYTES into the buffer. Each field is cut
    // so that its last byte stays a terminator.
    EXPECT_EQ(std::string(buffer.data() + JOBINFO_APPLICATION_FIELD_BYTES), c.second);
    EXPECT_EQ(buffer[JOBINFO_APPLICATION_FIELD_BYTES - 1], '\0');
    EXPECT_EQ(buffer[JOBINFO_APPLICATION_BYTES - 1], '\0');
    EXPECT_EQ(buffer[JOBINFO_APPLICATION_BYTES], '#');
  }
  // A short buffer is left alone; a scripted failure is answered as it is.
  std::vector<char> buffer(JOBINFO_APPLICATION_BYTES, '#');
  // 100 bytes is less than the full size: the call answers 1 and gives back
  // JOBINFO_APPLICATION_BYTES, leaving the buffer untouched.
  DWORD length = 100;
  EXPECT_EQ(application(0, buffer.data(), &length), 1);
  EXPECT_EQ(length, DWORD(JOBINFO_APPLICATION_BYTES));
  EXPECT_EQ(buffer[0], '#');
  // A first argument of 1 and a null buffer are each refused with -1.
  EXPECT_EQ(application(1, buffer.data(), &length), -1);
  EXPECT_EQ(application(0, nullptr, &length), -1);
  const DWORD failure = 5;
  Script(u"ApplicationResult", REG_DWORD, &failure, sizeof failure);
  EXPECT_EQ(application(0, buffer.data(), &length), 5);
  EXPECT_EQ(buffer[0], '#');
}

}  // namespace
