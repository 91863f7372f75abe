// ktrv-info: shows what the interface DLL finds for an installed printer:
// the driver index file's component files and the user-defined papers.
//
//   ktrv-info --sandbox DIR [--printer NAME]
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DriverModule.h"
#include "IndexFile.h"
#include "SettingsIni.h"
#include "UserPaperTable.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

int Fail(const char* what) {
  std::fprintf(stderr, "ktrv-info: %s (error %u)\n", what, static_cast<unsigned>(GetLastError()));
  return 1;
}

void PrintComponents(const std::u16string& model) {
  WCHAR dat[MAX_PATH];
  if (GetIndexFilePath(dat, MAX_PATH)) std::printf("Index file: %s\n", U8(dat).c_str());
  std::printf("Component files (model section [%s], then [General]):\n", U8(model).c_str());
  for (int id = 1; id <= 140; ++id) {
    LPCWSTR key = ComponentFileKey(id);
    if (!key) continue;
    WCHAR value[MAX_PATH];
    if (GetComponentFileName(id, model.c_str(), value, MAX_PATH) > 0)
      std::printf("  %3d %-26s %s\n", id, U8(key).c_str(), U8(value).c_str());
  }
  std::printf("Common data files:\n");
  for (const char16_t* key : {u"InitDataFile1", u"InitDataFile2", u"InitDataFile3"}) {
    WCHAR value[MAX_PATH];
    if (ReadDatFileValue(u"Common", key, value, MAX_PATH, TRUE) > 0)
      std::printf("  %-14s %s\n", U8(key).c_str(), U8(value).c_str());
  }
  std::printf("Model data files:\n");
  for (const char16_t* key : {u"DefaultFile", u"CustomFile"}) {
    WCHAR value[MAX_PATH];
    if (ReadDatFileValue(model.c_str(), key, value, MAX_PATH, TRUE) > 0)
      std::printf("  %-14s %s\n", U8(key).c_str(), U8(value).c_str());
  }
}

void PrintUserPapers() {
  std::printf("Settings INI: %s\n", U8(SettingsIniPath).c_str());
  CustomSizeLimits any{0x7FFF, 0x7FFF, 0x7FFF, 0x7FFF, 0, 0, 0, 0};
  std::int16_t count = 0;
  QueryUserPaperTable(any, kUpqCount, &count, sizeof count, 0);
  std::int16_t highest = static_cast<std::int16_t>(QueryUserPaperTable(any, kUpqHighestId, nullptr, 0, 0));
  std::printf("User-defined papers: %d (highest id %d)\n", count, highest);
  if (count <= 0) return;
  struct Row {
    std::int16_t id;
    UserPaperEntry entry;
  };
  static_assert(sizeof(Row) == 92);
  std::vector<Row> rows(static_cast<std::size_t>(count));
  QueryUserPaperTable(any, kUpqIdAndRow | kUpqAllPapers, rows.data(), rows.size() * sizeof(Row), 0);
  std::vector<WCHAR> texts(static_cast<std::size_t>(count) * kUserPaperTextUnits);
  QueryUserPaperTable(any, kUpqListText | kUpqAllPapers, texts.data(), texts.size() * sizeof(WCHAR), 0);
  for (int i = 0; i < count; ++i) {
    const auto& r = rows[static_cast<std::size_t>(i)].entry;
    std::printf("  %d  %-28s %s%s\n", r.id, U8(&texts[static_cast<std::size_t>(i) * kUserPaperTextUnits]).c_str(),
                r.envelope ? "envelope class" : "", r.unit ? " (inch display)" : "");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string sandbox;
  std::u16string printer = u"Sample Colour Printer";
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--sandbox") && i + 1 < argc)
      sandbox = argv[++i];
    else if (!std::strcmp(argv[i], "--printer") && i + 1 < argc)
      printer = platform::Utf8ToUtf16(argv[++i]);
    else {
      std::fprintf(stderr, "usage: ktrv-info --sandbox DIR [--printer NAME]\n");
      return 2;
    }
  }
  if (!sandbox.empty()) platform::SetSandboxRoot(sandbox);

  HANDLE hPrinter = nullptr;
  if (!OpenPrinterW(printer.c_str(), &hPrinter, nullptr)) return Fail("no such printer");
  DWORD needed = 0;
  GetPrinterDriverW(hPrinter, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!GetPrinterDriverW(hPrinter, nullptr, 3, buf.data(), needed, &needed)) return Fail("GetPrinterDriverW failed");
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  std::u16string model = info->pName;
  std::printf("Printer: %s\nDriver:  %s\nInterface DLL: %s\n", U8(printer).c_str(), U8(model).c_str(),
              U8(info->pConfigFile).c_str());

  HMODULE ui = LoadLibraryW(info->pConfigFile);
  if (!ui) return Fail("cannot load the interface DLL");
  // Read the data the way the interface DLL does, from its own location.
  InitializeCriticalSection(&DriverLock);
  SetDriverModule(ui);
  PrintComponents(model);
  BuildSettingsIniPath();
  LoadUserPaperTable();
  PrintUserPapers();
  FreeUserPaperTable();
  SetDriverModule(nullptr);
  DeleteCriticalSection(&DriverLock);
  FreeLibrary(ui);
  ClosePrinter(hPrinter);
  platform::ShutdownProcess();
  return 0;
}
