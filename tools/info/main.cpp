// ktrv-info: shows what the interface DLL finds for an installed printer:
// the driver index file's component files, the model record of the
// printer's model (papers, sources, media types, resolutions) and the
// user-defined papers. `ktrv-info --help` lists the options.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "CommandFailure.h"
#include "BuiltInTables.h"
#include "Cli.h"
#include "Sandbox.h"
#include "DriverModule.h"
#include "IndexFile.h"
#include "ModelTable.h"
#include "Printer.h"
#include "ResourceLoader.h"
#include "SettingsIni.h"
#include "TextRoutines.h"
#include "UserPaperTable.h"
#include "platform/Control.h"
#include "platform/Win32.h"

namespace {

// Every UTF-16 text printed by this tool passes through here to become UTF-8 for printf.
std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

void PrintComponents(const std::u16string& model) {
  WCHAR dat[MAX_PATH];
  // When the index file's path is unavailable, this line is omitted but the lookups below still
  // run.
  if (GetIndexFilePath(dat, MAX_PATH)) std::printf("Index file: %s\n", U8(dat).c_str());
  std::printf("Component files (model section [%s], then [General]):\n", U8(model).c_str());
  // Ids 1..140 are tried; an id with no key is skipped, and a key is printed only when a non-empty
  // file name is found for it.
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

// A text of the language module, or "#<id>" when it has none.
std::string Text(HMODULE texts, UINT id) {
  WCHAR buf[128];
  // A null module and a zero-length result both give the "#<id>" fallback, so every list still
  // prints without the language module.
  if (texts && LoadResourceString(texts, id, buf, 128) > 0) return U8(buf);
  return "#" + std::to_string(id);
}

std::string Millimetres(int tenths) {
  WCHAR buf[16];
  FormatFixedPoint(buf, tenths, 1);
  return U8(buf);
}

// Prints the model's record. Returns why when a data file of the model
// stands named but cannot serve (empty otherwise): also when a record was
// made without it (the index file missing leaves a record with no paper).
std::string PrintModelData(const std::u16string& model) {
  // Built only when the path is still empty. Main has already built it, so this matters only for
  // other callers.
  if (!SettingsIniPath[0]) BuildSettingsIniPath();
  DataFileVersions stamp{};
  LoadModelData(model.c_str(), &stamp, FALSE);
  const ModelRecord* record = FindModelRecord(model.c_str());
  DataFileProblem problem;
  // A true return from FindDataFileProblem leaves `refused` empty; otherwise the problem is
  // described for Main to fail with.
  const std::string refused =
      FindDataFileProblem(model.c_str(), &problem) ? std::string() : ktrvcli::DescribeDataFileProblem(problem);
  if (!record) {
    // Without a record, "none" is printed only when no problem was found; a problem is returned
    // for Main to report instead.
    if (refused.empty()) std::printf("Model data: none for %s\n", U8(model).c_str());
    return refused;
  }
  WCHAR textModule[MAX_PATH], directory[MAX_PATH];
  HMODULE texts = nullptr;
  // Both the driver directory and the text module's name must be found; otherwise texts stays null
  // and every name falls back to its id.
  if (GetDriverModuleDirectory(directory, MAX_PATH) &&
      GetComponentFileName(kCompStringResDll, model.c_str(), textModule, MAX_PATH) > 0)
    texts = LoadResourceModule((std::u16string(directory) + textModule).c_str());

  const PrinterInfo& info = record->Info;
  const AllPaperTable& papers = GetAllPaperTable();
  std::printf("Model data of %s (Ver of paper list %u, user data %u, default file %u, custom file %u)\n",
              U8(info.ModelName).c_str(), stamp.InitDataFile2Ver, stamp.InitDataFile3Ver, stamp.DefaultFileVer,
              stamp.CustomFileVer);
  std::printf("  Capabilities 0x%08X, %u pages per minute, model id %u, finisher word 0x%04X\n",
              static_cast<unsigned>(info.Capabilities), info.wPPM, info.wModelID, info.wFinisherType);
  std::printf("  Papers (%d):\n", info.PaperCount);
  for (int i = 0; i < info.PaperCount; ++i) {
    // A PaperList entry indexes both the all-paper table and record->PaperTrayWords.
    const AllPaperRecord& row = papers.Rows[info.PaperList[i]];
    // A zero millimetre field is computed from the other unit, rounding to nearest: Width 2550
    // gives (323850 + 75) / 150 = 2159.
    int width = row.WidthMm ? row.WidthMm : (row.Width * 127 + 75) / 150;
    int length = row.LengthMm ? row.LengthMm : (row.Length * 127 + 75) / 150;
    std::string name = Text(texts, static_cast<UINT>(row.NameStringId));
    // A custom-size name is a format for the chosen width and length.
    for (const char* field : {"w", "l"})
      if (std::size_t at = name.find("%s"); at != std::string::npos) name.replace(at, 2, field);
    // '*' marks the entry whose index equals PaperOrder; the other lists below mark theirs the
    // same way.
    std::printf("    %c %3d  %-26s %6s x %-6s mm  tray word 0x%08X\n", i == info.PaperOrder ? '*' : ' ', row.PaperId,
                name.c_str(), Millimetres(width).c_str(), Millimetres(length).c_str(),
                static_cast<unsigned>(record->PaperTrayWords[info.PaperList[i]]));
  }
  std::printf("  Sources (%d):", info.SourceCount);
  for (int i = 0; i < info.SourceCount; ++i) {
    int row = info.SourceList[i];
    const char* mark = i == info.SourceOrder ? "*" : "";
    // Only rows below 8 are looked up in kSourceTableIds; other rows print nothing.
    if (row < 8)
      std::printf(" %s%s (%d)%s", mark, Text(texts, static_cast<UINT>(kSourceTableIds[row].nameStringId)).c_str(),
                  kSourceTableIds[row].id, i + 1 < info.SourceCount ? "," : "");
  }
  std::printf("\n  Paper types (%d):", info.PaperTypeCount);
  for (int i = 0; i < info.PaperTypeCount; ++i)
    std::printf(" %s%s%s", i == info.PaperTypeOrder ? "*" : "",
                Text(texts, static_cast<UINT>(kFirstPaperTypeNameId + info.PaperTypeList[i])).c_str(),
                i + 1 < info.PaperTypeCount ? "," : "");
  std::printf("\n  Media types (%d):", info.MediaTypeCount);
  for (int i = 0; i < info.MediaTypeCount; ++i) {
    const MediaTypeEntry& media = record->MediaTypes[info.MediaTypeList[i]];
    std::printf(" %s%s%s", i == info.MediatypeOrder ? "*" : "",
                Text(texts, static_cast<UINT>(media.NameStringId)).c_str(), i + 1 < info.MediaTypeCount ? "," : "");
  }
  std::printf("\n  Resolutions:");
  for (int q = 0; q < kQualityCount; ++q) {
    int row = info.QualityType[q];
    if (row < 0 || row >= kResolutionModeRows) {
      // Slot q is labelled q - 4, so slot 0 prints as -4. A row outside the resolution table
      // prints as not offered.
      std::printf(" %d not offered%s", q - 4, q + 1 < kQualityCount ? "," : "");
      continue;
    }
    std::printf(" %d %d dpi (mode 0x%X)%s", q - 4, kResolutionModeTable[row].dpi, kResolutionModeTable[row].flags,
                q + 1 < kQualityCount ? "," : "");
  }
  std::printf("\n  Default quality %d, paper %d (%s x %s mm)\n", record->Defaults.UDPrintQuality,
              record->Defaults.DefaultPaperId, Millimetres(record->Defaults.DefaultPaperWidth).c_str(),
              Millimetres(record->Defaults.DefaultPaperLength).c_str());
  // Freed only after every text has been copied into a std::string.
  if (texts) FreeResourceModule(texts);
  return refused;
}

void PrintUserPapers() {
  std::printf("Settings INI: %s\n", U8(SettingsIniPath).c_str());
  // The same `any` limits are passed to every query. The count is asked first, and the row and
  // text buffers are sized from it.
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
  // Pins Row at 92 bytes, the per-paper stride of the rows buffer the query fills.
  static_assert(sizeof(Row) == 92);
  std::vector<Row> rows(static_cast<std::size_t>(count));
  QueryUserPaperTable(any, kUpqIdAndRow | kUpqAllPapers, rows.data(), rows.size() * sizeof(Row), 0);
  // Each paper's text takes kUserPaperTextUnits WCHARs, so paper i's text starts at i *
  // kUserPaperTextUnits.
  std::vector<WCHAR> texts(static_cast<std::size_t>(count) * kUserPaperTextUnits);
  QueryUserPaperTable(any, kUpqListText | kUpqAllPapers, texts.data(), texts.size() * sizeof(WCHAR), 0);
  for (int i = 0; i < count; ++i) {
    const auto& r = rows[static_cast<std::size_t>(i)].entry;
    std::printf("  %d  %-28s %s%s\n", r.id, U8(&texts[static_cast<std::size_t>(i) * kUserPaperTextUnits]).c_str(),
                r.envelope ? "envelope class" : "", r.unit ? " (inch display)" : "");
  }
}

}  // namespace

namespace {

int Main(int argc, char** argv) {
  ktrvcli::Command command(
      "ktrv-info",
      "Shows what the interface DLL finds for an installed printer: the component files of the driver\n"
      "index file, the model record of the printer's model (papers, sources, media types, resolutions)\n"
      "and the user-defined papers.");
  ktrvcli::Sandbox sandbox;
  ktrvcli::AddSandboxOptions(command, sandbox, false);
  std::u16string printer;
  ktrvcli::AddPrinterOption(command, printer);
  command.Example("ktrv-info --printer 'Sample Mono Printer'");
  std::vector<std::string> operands;
  int exit = 0;
  if (!command.Parse(argc, argv, operands, exit)) return exit;
  std::string error;
  // The sandbox is entered after parsing and before the printer is opened.
  if (!ktrvcli::EnterSandbox(sandbox, error)) return command.Fail(error);

  HANDLE hPrinter = nullptr;
  if (!OpenPrinterW(printer.c_str(), &hPrinter, nullptr))
    return command.Fail(ktrvcli::PrinterOpenFailure(printer, GetLastError()));
  DWORD needed = 0;
  // This first call, with no buffer, only fetches the size needed. The buffer gets at least one
  // byte so that data() is a real pointer.
  GetPrinterDriverW(hPrinter, nullptr, 3, nullptr, 0, &needed);
  std::vector<BYTE> buf(needed ? needed : 1);
  if (!GetPrinterDriverW(hPrinter, nullptr, 3, buf.data(), needed, &needed))
    return command.Fail("the driver of " + U8(printer) + " cannot be read" + ktrvcli::Because(GetLastError()));
  // The structure's string pointers point into buf, which stays alive while info->pConfigFile is
  // used below.
  auto* info = reinterpret_cast<DRIVER_INFO_3W*>(buf.data());
  std::u16string model = info->pName;
  std::printf("Printer: %s\nDriver:  %s\nInterface DLL: %s\n", U8(printer).c_str(), U8(model).c_str(),
              U8(info->pConfigFile).c_str());

  HMODULE ui = LoadLibraryW(info->pConfigFile);
  if (!ui)
    return command.Fail("the interface DLL " + U8(info->pConfigFile) + " cannot be loaded" +
                        ktrvcli::Because(GetLastError()));
  // Read the data the way the interface DLL does, from its own location.
  InitializeCriticalSection(&DriverLock);
  SetDriverModule(ui);
  PrintComponents(model);
  BuildSettingsIniPath();
  // Loading the model data imports the package's common user papers, so
  // the paper table is read after it.
  const std::string refused = PrintModelData(model);
  LoadUserPaperTable();
  PrintUserPapers();
  FreeUserPaperTable();
  FreeModelTable();
  SetDriverModule(nullptr);
  DeleteCriticalSection(&DriverLock);
  FreeLibrary(ui);
  ClosePrinter(hPrinter);
  platform::ShutdownProcess();
  if (!refused.empty()) return command.Fail("the model data of " + U8(printer) + " cannot be read: " + refused);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return ktrvtools::RunCommand("ktrv-info", [&] { return Main(argc, argv); });
}
