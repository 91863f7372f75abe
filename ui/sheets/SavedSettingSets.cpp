#include "SavedSettingSets.h"

#include "Boundary.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "IndexFile.h"
#include "IniSectionStore.h"
#include "ModelRecordCheck.h"
#include "ModelTable.h"
#include "PageRoutines.h"
#include "PrinterQueries.h"
#include "ResourceLoader.h"
#include "RestoreDefaults.h"
#include "SettingsIni.h"
#include "TextRoutines.h"
#include "UserPaperTable.h"
#include "platform/CommCtrl.h"
#include "platform/WinDialog.h"
#include "platform/WinFile.h"
#include "platform/WinProfile.h"

namespace {

constexpr int kPrinterInfoRecordAt = 6;
constexpr int kDefaultSettingsRecordAt = 2122;
constexpr DWORD kUserNameChars = 257;  // the longest user name and its terminator
constexpr UINT kStrCaption = 3801, kStrSetNotRead = 10305;
static_assert(kPrinterInfoRecordAt + sizeof(PrinterInfo) + 4 == kDefaultSettingsRecordAt);
static_assert(kDefaultSettingsRecordAt + sizeof(DefaultSettings) == kSettingSetFileBytes);

std::u16string Text(const SheetContext* c, UINT id) {
  WCHAR text[256] = {};
  LoadResourceString(c->StringModule, id, text, 256);
  return text;
}

std::u16string IniString(const std::u16string& section, const std::u16string& key) {
  WCHAR value[256] = {};
  GetPrivateProfileStringW(section.c_str(), key.c_str(), u"", value, 256, SettingsIniPath);
  return value;
}

std::u16string Decimal(int n) {
  std::string s = std::to_string(n);
  return std::u16string(s.begin(), s.end());
}

std::u16string FileKey(int n) { return u"FILE" + Decimal(n); }

// The entries of the list, the two built-in ones included.
int EntryCount(const std::u16string& section) {
  return static_cast<int>(GetPrivateProfileIntW(section.c_str(), u"numDefine", 2, SettingsIniPath));
}

// The numbers of an Entry value, at most 16, in list order.
std::vector<int> NumbersOf(const std::u16string& entry) {
  std::vector<int> numbers;
  std::size_t at = 0;
  while (at < entry.size() && numbers.size() < kMaxSettingSetEntries) {
    int16_t n = 0;
    const int used = ParseDigits16(entry.c_str() + at, &n);
    if (used == 0) break;
    numbers.push_back(n);
    at += static_cast<std::size_t>(used);
    if (at < entry.size() && entry[at] == u',') ++at;
  }
  return numbers;
}

// The numbers of Entry, at most 16, in list order.
std::vector<int> EntryNumbers(const std::u16string& section) { return NumbersOf(IniString(section, u"Entry")); }

std::u16string ChosenName(const SheetContext* c) {
  const char16_t* name = c->CurrentPrivate->SavedSettingName;
  return std::u16string(name, std::char_traits<char16_t>::length(name) < 32 ? std::char_traits<char16_t>::length(name)
                                                                             : 32);
}

// The number of the stored set whose FILE key holds the chosen name, else 0.
int ChosenNumber(const SheetContext* c, const std::u16string& section) {
  const std::u16string name = ChosenName(c);
  if (name.empty()) return 0;
  for (int n = 3; n <= kMaxSettingSetEntries; ++n)
    if (IniString(section, FileKey(n)) == name) return n;
  return 0;
}

std::u16string SetFilePath(const SheetContext* c, const std::u16string& base, int n) {
  WCHAR folder[MAX_PATH] = {};
  if (n <= 0 || !GetUserFilesFolder(c->CurrentPrivate->ModelName, folder)) return u"";
  return folder + (u"\\" + base) + u".B" + Decimal(n);
}

// The user part of the list's section: the profile folder's path below the
// profiles folder (empty for a profile elsewhere); without a token, the
// user name; none when that fails too.
std::optional<std::u16string> SectionUserPart() {
  WCHAR profile[MAX_PATH] = {}, profiles[MAX_PATH] = {};
  DWORD chars = MAX_PATH;
  if (GetUserProfileFolder(profile, MAX_PATH)) {
    const std::u16string whole = profile;
    if (!GetProfilesDirectoryW(profiles, &chars)) return u"";
    const std::u16string root = std::u16string(profiles) + u"\\";
    if (whole.size() > root.size() && lstrcmpiW(whole.substr(0, root.size()).c_str(), root.c_str()) == 0)
      return whole.substr(root.size());
    return u"";
  }
  WCHAR name[kUserNameChars] = {};
  chars = kUserNameChars;
  if (GetUserNameW(name, &chars)) return std::u16string(name);
  return std::nullopt;
}

void PutLe16(unsigned char* at, int v) {
  at[0] = static_cast<unsigned char>(v & 0xFF);
  at[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}
int GetLe16(const unsigned char* at) { return at[0] | (at[1] << 8); }

bool SameModel(const char16_t* a, std::size_t aChars, const char16_t* model) {
  // The stored name must be terminated inside its field.
  std::size_t n = 0;
  while (n < aChars && a[n]) ++n;
  if (n == aChars) return false;
  return lstrcmpiW(a, model) == 0;
}

}  // namespace

bool GetSettingSetSection(const SheetContext* c, std::u16string* section, std::u16string* base) {
  WCHAR file[MAX_PATH] = {};
  if (!ReadDatFileValue(c->CurrentPrivate->ModelName, u"DefaultFile", file, MAX_PATH, FALSE)) return false;
  std::u16string b = file;
  if (const std::size_t dot = b.find(u'.'); dot != std::u16string::npos) b.resize(dot);
  if (base) *base = b;
  if (section) {
    const std::optional<std::u16string> user = SectionUserPart();
    *section = (user ? *user + u", " + b : b) + u", Driver Setting File";
  }
  return true;
}

std::u16string GetSettingSetFilePath(const SheetContext* c) {
  std::u16string section, base;
  if (!GetSettingSetSection(c, &section, &base)) return u"";
  return SetFilePath(c, base, ChosenNumber(c, section));
}

int ReadSettingSetFile(const SheetContext* c, ModelRecord* record) {
  if (!record) return kSettingSetNotRead;
  // What the file does not give is the model's own: never the values of
  // the set read before it.
  record->PresetInfo = record->Info;
  record->PresetDefaults = record->Defaults;
  const std::u16string path = GetSettingSetFilePath(c);
  if (path.empty()) return kSettingSetNotRead;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kSettingSetNotRead;
  std::vector<unsigned char> bytes(kSettingSetFileBytes);
  DWORD read = 0;
  const BOOL ok = ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  if (!ok || read < kSettingSetFileBytes) return kSettingSetNotRead;
  // The records in turn; the first of another type, length or model, or
  // one that runs past the file, ends the walk.
  const char16_t* model = c->CurrentPrivate->ModelName;
  std::size_t at = 2;
  bool info = false, defaults = false;
  while (at + 4 <= bytes.size()) {
    const int type = GetLe16(&bytes[at]), length = GetLe16(&bytes[at + 2]);
    const unsigned char* data = &bytes[at + 4];
    if (at + 4 + static_cast<std::size_t>(length) > bytes.size()) break;
    if (type == 1 && length == static_cast<int>(sizeof(PrinterInfo))) {
      PrinterInfo read;
      std::memcpy(&read, data, sizeof read);
      if (!SameModel(read.ModelName, kPrinterInfoModelNameChars, model)) break;
      // Orders, counts and texts brought within their lists, as for any
      // model data from outside; but a set's paper order from 277 up is
      // the id of a user paper, not a place in the list, and is kept (the
      // set would otherwise bring back the model's first paper).
      const int32_t paperOrder = read.PaperOrder;
      SanitizePrinterInfo(&read, record->MediaTypeCount);
      if (IsUserPaperId(paperOrder) && paperOrder <= kLastFreshUserPaperId) read.PaperOrder = paperOrder;
      record->PresetInfo = read;
      info = true;
    } else if (type == 2 && length == static_cast<int>(sizeof(DefaultSettings))) {
      DefaultSettings read;
      std::memcpy(&read, data, sizeof read);
      if (!SameModel(read.ModelName, kDefaultSettingsModelNameChars, model)) break;
      SanitizeDefaultSettings(&read);
      record->PresetDefaults = read;
      defaults = true;
    } else {
      break;
    }
    at += 4 + static_cast<std::size_t>(length);
  }
  return info && defaults ? kSettingSetReadOk : kSettingSetReadDamaged;
}

namespace {

// The preset copies as the set file `path`, written whole or not at all.
bool WriteSetFile(const std::u16string& path, const ModelRecord* record) {
  if (path.empty() || !record) return false;
  std::vector<unsigned char> bytes(kSettingSetFileBytes);
  unsigned char* b = bytes.data();
  PutLe16(b, 2);
  PutLe16(b + 2, 1);
  PutLe16(b + 4, sizeof(PrinterInfo));
  std::memcpy(b + kPrinterInfoRecordAt, &record->PresetInfo, sizeof(PrinterInfo));
  PutLe16(b + kDefaultSettingsRecordAt - 4, 2);
  PutLe16(b + kDefaultSettingsRecordAt - 2, sizeof(DefaultSettings));
  std::memcpy(b + kDefaultSettingsRecordAt, &record->PresetDefaults, sizeof(DefaultSettings));
  // Whole or not at all: a temporary file beside it, flushed, then renamed.
  const std::u16string temporary = path + u".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, b, kSettingSetFileBytes, &written, nullptr) && written == kSettingSetFileBytes &&
                  FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok || !MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

// A file as it was before a save wrote over it: its bytes, or none.
struct FileBefore {
  std::u16string path;
  bool existed = false;
  std::vector<unsigned char> bytes;
};

FileBefore ReadFileBefore(const std::u16string& path) {
  FileBefore before{path};
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return before;
  std::vector<unsigned char> bytes(kSettingSetFileBytes * 4);
  DWORD read = 0;
  // A file that cannot be read whole is the set file of a number no list
  // names (an older save's): it is taken away rather than half put back.
  if (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) && read < bytes.size()) {
    bytes.resize(read);
    before.existed = true;
    before.bytes = std::move(bytes);
  }
  CloseHandle(file);
  return before;
}

// Puts the file back as it was; false when it could not be.
bool PutFileBack(const FileBefore& before) {
  if (!before.existed) return DeleteFileW(before.path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  const std::u16string temporary = before.path + u".tmp";
  HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = WriteFile(file, before.bytes.data(), static_cast<DWORD>(before.bytes.size()), &written, nullptr) &&
                  written == before.bytes.size() && FlushFileBuffers(file);
  CloseHandle(file);
  if (!ok || !MoveFileExW(temporary.c_str(), before.path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    return false;
  }
  return true;
}

// The temporary files of saves that were cut short (a process killed
// between its temporary file and the rename) go at the next save; every
// save holds the settings INI lock, so none of them is another's in
// progress.
void RemoveLeftTemporaryFiles(const SheetContext* c, const std::u16string& base) {
  for (int n = 1; n <= kMaxSettingSetEntries; ++n) {
    const std::u16string path = SetFilePath(c, base, n);
    if (!path.empty()) DeleteFileW((path + u".tmp").c_str());
  }
}

}  // namespace

bool WriteSettingSetFile(const SheetContext* c, const ModelRecord* record) {
  return WriteSetFile(GetSettingSetFilePath(c), record);
}

void CaptureSettingSet(const SheetContext* c, ModelRecord* record) {
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const PrivateDevmode& p = *c->CurrentPrivate;
  const PrinterInfo* model = &c->PrinterInfoCopy;
  record->PresetInfo = record->Info;
  record->PresetDefaults = record->Defaults;
  PrinterInfo& I = record->PresetInfo;
  DefaultSettings& D = record->PresetDefaults;
  // The paper list in use (the country's) goes with the order.
  std::memcpy(I.PaperList, model->PaperList, sizeof I.PaperList);
  I.PaperCount = model->PaperCount;
  I.PaperOrder = dm.dmPaperSize >= 276 ? dm.dmPaperSize : std::max(0, FindModelPaperIndex(model, dm.dmPaperSize));
  if (dm.dmDefaultSource >= 512) {
    I.SourceOrder = -1;
    I.PaperTypeOrder = std::max(0, FindPaperTypeIndex(model, dm.dmDefaultSource));
  } else {
    I.SourceOrder = std::max(0, FindSourceIndex(model, dm.dmDefaultSource));
  }
  I.MediatypeOrder = std::max(0, FindMediaTypeIndex(model, p.MediaTypeId));
  I.Capabilities = (I.Capabilities & ~kCapFontSubstitution) | (p.FontSubstitutionOn ? static_cast<uint32_t>(kCapFontSubstitution) : 0u);

  D.DefaultPaperWidth = p.CustomPaperWidth;
  D.DefaultPaperLength = p.CustomPaperLength;
  D.UDDispType = p.UDDispType;
  D.UDfitpage = static_cast<int32_t>(p.FitToPageFlags);
  D.DefaultPaperId = p.OutputPaperId;
  D.UDCoverPrint = p.UDCoverPrint;
  D.CoverSourceId = p.CoverSourceId;
  D.UDCoverPrintThick = p.UDCoverPrintThick;
  D.UDDriverSetting_Pinfof = p.UDDriverSetting_Pinfof;
  D.UDOrientation = dm.dmOrientation;
  D.UDPortDirect = p.PortraitTurned;
  D.UDLandDirect = !p.LandscapeDirection;
  D.UDLongEdge = (p.FeedFlags & 0x2) != 0;
  D.UDsizechk = (p.FeedFlags & 0x1) != 0;
  D.UDMPTsizechk = (p.FeedFlags & 0x8) != 0;
  D.UDIntraySize = (p.FeedFlags & 0x4) != 0;
  D.UDCopies = dm.dmCopies;
  D.UDwJobType = p.UDwJobType;
  D.UDfCollate = p.CollateFlag;
  D.UDdwJobTypeOption = (p.SecureJobFlags & 0x1) != 0;
  D.UDautotray = p.AutoTraySwitch;
  D.CoverOption = p.CoverOption;
  D.CoverOptionExtra = p.CoverOptionExtra;
  D.UDMPFisManual = p.UDMPFisManual;
  D.UDdwFinishingMode = p.UDdwFinishingMode;
  D.UDmultipage = p.UDmultipage;
  D.UDdwPageBorder = p.UDdwPageBorder;
  D.UDdwSignature = p.UDdwSignature;
  for (int i = 0; i < 4; ++i) {
    if (p.NupOrder & (0x10000u << i)) D.UDmultiLand = i;
    if (p.NupOrder & (1u << i)) D.UDmultiPort = i;
  }
  D.UDRightToLeft = (p.BookletFlags & kBookletRightToLeft) != 0;
  D.UD2UP = (p.BookletFlags & kBookletTwoUp) != 0;
  D.UDEnlarge = p.UDEnlarge;
  D.UDRegistMarks = (p.PosterFlags & kPosterRegistrationMarks) != 0;
  D.UDdwRegistColor = p.UDdwRegistColor;
  D.UDOverlap = (p.PosterFlags & kPosterOverlap) != 0;
  D.UDOverlapWidth = p.UDOverlapWidth;
  D.UDCstmX = p.UDCstmX;
  D.UDCstmY = p.UDCstmY;
  D.UDDirectionPort = (p.PosterFlags & kPosterPortraitDirection) != 0;
  D.UDDirectionAuto = (p.PosterFlags & kPosterAutoDirection) != 0;
  D.UDdmScale = dm.dmScale;
  D.UDScaleField = p.UDbIgnoreAPScale ? !p.ScaleFieldOff : (dm.dmFields & DM_SCALE) != 0;
  D.UDBandArea_Nup = p.UDBandArea_Nup;
  D.UDBandArea_BookLet = p.UDBandArea_BookLet;
  D.UDBandWidth_Nup = p.UDBandWidth_Nup;
  D.UDBandWidth_BookLet = p.UDBandWidth_BookLet;
  D.UDOutputBin = p.UDOutputBin;
  D.FinishingValue = p.FinishingFlags;
  D.UDColorProcessMode = p.UDColorProcessMode;
  D.UDdmDuplex = dm.dmDuplex;
  D.UDcolormode = p.ColorModeCode == 0 ? (p.ColorFlag == 0 ? 2 : p.ColorFlag == 1 ? 1 : 0) : 0;
  D.UDhalftone = p.UDhalftone;
  D.UDcoloradjust = p.UDcoloradjust;
  D.UDcoloradjustOpt = p.UDcoloradjustOpt;
  D.UDfOverPrint = p.UDfOverPrint;
  if (p.BlackFinishMode == 0 && p.BlackFinishCode == 3) D.UDBlackFinish = 2;
  else if (p.BlackFinishMode == 1 && p.BlackFinishCode == 0) D.UDBlackFinish = 1;
  else if (p.BlackFinishMode == 1 && p.BlackFinishCode == 1) D.UDBlackFinish = 0;
  D.UDfColor = static_cast<int16_t>(p.ColorOptionFlags);
  D.UDImageThinOut = p.UDImageThinOut;
  D.UDPrintQuality = dm.dmPrintQuality;
  D.UDUiQuality = p.UDUiQuality;
  D.UDfDriverExpand = (p.DetailFlags & kDetailDriverExpand) != 0;
  D.UDAdjLine = (p.DetailFlags & kDetailAdjustLine) != 0;
  D.UDSpoolEMF = (p.DetailFlags & kDetailSpoolEmf) != 0;
  D.UDAP_Collate = (p.DetailFlags & kDetailApplicationCollate) != 0;
  D.UDMaintenanceCycle = (p.DetailFlags & kDetailMaintenanceCycle) != 0;
  D.UDTIFF = (p.DetailFlags & kDetailTiff) != 0;
  D.UDRop_MultiColor = (p.BlackFinishFlags & 0x100) != 0;
  D.UDAlMatte = (p.BlackFinishFlags & 0x20) != 0;
  D.UDGraphicsBlackCMYK = (p.BlackFinishFlags & 0x200) != 0;
  D.UDOUTorBIT = dm.dmTTOption == 2;
  D.WatermarkFlags = p.WatermarkFlags;
  std::memset(D.WatermarkName, 0, sizeof D.WatermarkName);
  CopyWideBounded(D.WatermarkName, p.WatermarkName, sizeof D.WatermarkName / sizeof D.WatermarkName[0]);
  D.UDDocContents = p.EnvDocContents;
  D.UDEnvWarningDlg = p.EnvWarningDisplay;
  D.UDEnableEnv = p.UDEnableEnv;
  D.TrailingValue = static_cast<uint32_t>(p.SavedSettingMark);
  D.UDTonerSave = p.UDTonerSave;
  D.UDColorDarkness = p.UDColorDarkness;
  D.UDColorContrast = p.UDColorContrast;
  D.UDDarkness = p.UDDarkness;
  D.UDContrast = p.UDContrast;
  D.UDDizaling = static_cast<int16_t>(p.UDDizaling | (static_cast<uint8_t>(p.DitherLevel) << 8));
  D.UDPrintMode = p.UDPrintMode;
  D.UDExpand = p.UDExpand;
  D.UDfHbrMode = p.UDfHbrMode;
  D.UDfPaperKind = p.UDfPaperKind;
  D.UDfUserDefPaper = p.UDfUserDefPaper;
  D.UDPrDensity = p.UDPrDensity;
  D.UDColorDensity = p.UDColorDensity;
  D.UDVuzedIvori = p.UDVuzedIvori;
  D.UDBlankPaper_Skip = p.UDBlankPaper_Skip;
  D.UDTrueBk_TonerSave = p.UDTrueBk_TonerSave;
}

// ---- The list ---------------------------------------------------------------------

void FillSettingSetList(HWND page, SheetContext* c) {
  std::u16string section;
  if (!GetSettingSetSection(c, &section, nullptr)) return;
  PrivateDevmode& p = *c->CurrentPrivate;
  if (IniString(section, u"numDefine").empty()) {
    // Made whole in one rewrite, unless another sheet made it meanwhile.
    SettingsIniLock held;
    std::vector<ProfileLine> lines;
    if (held.Held() && ReadProfileSection(section.c_str(), SettingsIniPath, &lines) &&
        !FindProfileLine(lines, u"numDefine")) {
      SetProfileLine(lines, u"FILE1", Text(c, 9604));
      SetProfileLine(lines, u"FILE2", Text(c, 9606));
      SetProfileLine(lines, u"Entry", u"1,2,");
      SetProfileLine(lines, u"numDefine", u"2");
      WriteProfileSection(section.c_str(), lines, SettingsIniPath);
    }
    p.SavedSettingIndex = 0;
  }
  HWND list = GetDlgItem(page, kSettingSetList);
  SendMessageW(list, CB_RESETCONTENT, 0, 0);
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(c, 9604).c_str()));
  SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Text(c, 9606).c_str()));
  for (int n : EntryNumbers(section)) {
    if (n <= 2) continue;
    const std::u16string name = IniString(section, FileKey(n));
    if (!name.empty()) SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
  }
  const int count = EntryCount(section);
  p.SetSavedSettingCount(static_cast<int16_t>(count));
  if (p.SavedSettingIndex < 0 || p.SavedSettingIndex >= count) p.SavedSettingIndex = 0;
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(p.SavedSettingIndex), 0);
}

int SettingSetNameExists(const SheetContext* c, LPCWSTR name) {
  std::u16string section;
  if (!name || !GetSettingSetSection(c, &section, nullptr)) return 0;
  for (int n : EntryNumbers(section))
    if (IniString(section, FileKey(n)) == name) return 1;
  return 0;
}

int AddSettingSetEntry(SheetContext* c, const std::function<bool(int number)>& storeFile,
                       const std::function<void(int number)>& unstoreFile) {
  std::u16string section;
  if (!GetSettingSetSection(c, &section, nullptr)) return 0;
  // The free number, its name, Entry and numDefine are chosen from the file
  // as it is and written in one rewrite under one hold of the lock: two
  // sheets that save at once take two numbers and keep both sets.
  SettingsIniLock held;
  std::vector<ProfileLine> lines;
  if (!held.Held() || !ReadProfileSection(section.c_str(), SettingsIniPath, &lines)) return 0;
  const ProfileLine* entryLine = FindProfileLine(lines, u"Entry");
  const std::u16string old = entryLine ? entryLine->value : u"";
  const std::vector<int> taken = NumbersOf(old);
  const ProfileLine* countLine = FindProfileLine(lines, u"numDefine");
  int16_t count = 2;
  if (countLine && ParseDigits16(countLine->value.c_str(), &count) == 0) count = 0;
  if (count >= kMaxSettingSetEntries) return -1;  // another sheet filled the list meanwhile
  int n = 0;
  for (int candidate = 1; candidate <= kMaxSettingSetEntries && n == 0; ++candidate)
    if (std::find(taken.begin(), taken.end(), candidate) == taken.end()) n = candidate;
  if (n == 0) return -1;
  // The set's file is whole before the list names it: a save cut short
  // between the two leaves a file no list names, never a listed set
  // without its file.
  if (!storeFile(n)) return 0;
  SetProfileLine(lines, FileKey(n), ChosenName(c));
  // Entry is written anew, at the end of the section.
  RemoveProfileLine(lines, u"Entry");
  lines.push_back({u"Entry", old + Decimal(n) + u","});
  SetProfileLine(lines, u"numDefine", Decimal(count + 1));
  if (WriteProfileSection(section.c_str(), lines, SettingsIniPath)) return n;
  // Not listed: the file goes back as it was, so that nothing is stored.
  if (unstoreFile) unstoreFile(n);
  return 0;
}

namespace {

// Takes set `n` out of the list in one rewrite (its number from Entry, and
// numDefine); its FILE key and its file stay until the number is used
// again. Under the caller's hold of the lock.
bool DropSettingSetNumber(const std::u16string& section, int n) {
  std::vector<ProfileLine> lines;
  if (!ReadProfileSection(section.c_str(), SettingsIniPath, &lines)) return false;
  const ProfileLine* entryLine = FindProfileLine(lines, u"Entry");
  std::u16string entry;
  bool found = false;
  for (int number : NumbersOf(entryLine ? entryLine->value : u"")) {
    if (number == n && !found) {
      found = true;
      continue;
    }
    entry += Decimal(number) + u",";
  }
  // Taken out meanwhile by another sheet: it stays so, and the count too.
  if (!found) return true;
  SetProfileLine(lines, u"Entry", entry);
  const ProfileLine* countLine = FindProfileLine(lines, u"numDefine");
  int16_t count = 0;
  if (countLine) ParseDigits16(countLine->value.c_str(), &count);
  SetProfileLine(lines, u"numDefine", Decimal(count > 0 ? count - 1 : 0));
  return WriteProfileSection(section.c_str(), lines, SettingsIniPath);
}

}  // namespace

bool RemoveSettingSetEntry(SheetContext* c) {
  if (c->CurrentPrivate->SavedSettingIndex < 2) return true;
  std::u16string section;
  if (!GetSettingSetSection(c, &section, nullptr)) return true;
  SettingsIniLock held;
  if (!held.Held()) return false;
  const int n = ChosenNumber(c, section);
  return n == 0 || DropSettingSetNumber(section, n);
}

void UpdateSettingSetDeleteButton(HWND page, const SheetContext* c) {
  EnableWindow(GetDlgItem(page, kSettingSetDelete), c->MayEdit && c->CurrentPrivate->SavedSettingIndex >= 2);
}

namespace {

// The saved-setting name becomes the text of list entry `index` (empty when
// it has none that fits).
void StoreName(SheetContext* c, LPCWSTR text) {
  PrivateDevmode& p = *c->CurrentPrivate;
  const int16_t count = p.SavedSettingCount();
  std::memset(p.SavedSettingName, 0, 32 * sizeof(char16_t));
  CopyWideBounded(p.SavedSettingName, text, 32);
  p.SetSavedSettingCount(count);
}

void StoreEntryName(HWND page, SheetContext* c, int index) {
  WCHAR text[64] = {};
  const LRESULT length = SendDlgItemMessageW(page, kSettingSetList, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length >= 0 && length < 64)
    SendDlgItemMessageW(page, kSettingSetList, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
  StoreName(c, text);
}

void StoreSelection(HWND page, SheetContext* c, int index) {
  c->CurrentPrivate->SavedSettingIndex = static_cast<int16_t>(index);
  StoreEntryName(page, c, index);
}

}  // namespace

void TakeSettingSetName(HWND page, SheetContext* c) {
  const LRESULT at = SendDlgItemMessageW(page, kSettingSetList, CB_GETCURSEL, 0, 0);
  if (at >= 0) StoreEntryName(page, c, static_cast<int>(at));
}

int ApplySavedSettingSet(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  const int before = p.SavedSettingIndex;
  const LRESULT at = SendDlgItemMessageW(page, kSettingSetList, CB_GETCURSEL, 0, 0);
  if (at < 0) return 0;
  const int index = static_cast<int>(at);
  int result = 0;
  StoreSelection(page, c, index);
  if (index >= 2) {
    ModelRecord* record = FindModelRecord(p.ModelName);
    const int read = ReadSettingSetFile(c, record);
    RestorePaperDefaults(c, kRestorePreset);
    RestorePaperFeedDefaults(c, kRestorePreset);
    RestoreJobOptionDefaults(c, kRestorePreset);
    RestoreColorDefaults(c, kRestorePreset);
    RestoreAdvancedDefaults(c, kRestorePreset);
    RestoreWatermarkDefaults(c, kRestorePreset);
    if (c->PrinterInfoCopy.Capabilities & kCapResidentFont) RestoreFontSubstitutionDefaults(c, kRestorePreset);
    if (record) p.SavedSettingMark = static_cast<int16_t>(record->PresetDefaults.TrailingValue);
    // Shown anew also when the file could not be read: the model's
    // defaults were applied in its place, and a page showing the old
    // values would commit what it does not show.
    result = 1;
    // The list names the set, so the user expects its settings: what was
    // applied in their place is said.
    if (read != kSettingSetReadOk)
      MessageBoxW(page, Text(c, kStrSetNotRead).c_str(), Text(c, kStrCaption).c_str(), MB_OK | MB_ICONWARNING);
  } else if (index == 0) {
    RestoreAllDefaults(c);
    result = 1;
  }
  if (p.SavedSettingIndex != before) MarkPageChanged(page);
  return result;
}

// Pages without the saved-set list (the Job Options page) still switch the
// settings to the changed entry, named as the list names it.
void SelectHandChangedEntry(HWND page, SheetContext* c) {
  if (GetDlgItem(page, kSettingSetList)) {
    SendDlgItemMessageW(page, kSettingSetList, CB_SETCURSEL, 1, 0);
    StoreSelection(page, c, 1);
    return;
  }
  c->CurrentPrivate->SavedSettingIndex = 1;
  StoreName(c, Text(c, 9606).c_str());
}

int IsPresetTracked(const SheetContext* c) {
  const int index = c->CurrentPrivate->SavedSettingIndex;
  if (index == 0) return 1;
  if (index < 2) return 0;
  const ModelRecord* record = FindModelRecord(c->CurrentPrivate->ModelName);
  return record && record->PresetDefaults.UDDriverSetting_Pinfof != 0 ? 1 : 0;
}

void NoteHandChange(HWND page, SheetContext* c) {
  if (c->CurrentPrivate->SavedSettingIndex != 1 && SettingsDifferFromPreset(c)) SelectHandChangedEntry(page, c);
}

// The DEVMODE's count of entries after a change of the list.
static void StoreEntryCount(SheetContext* c) {
  std::u16string section;
  if (GetSettingSetSection(c, &section, nullptr))
    c->CurrentPrivate->SetSavedSettingCount(static_cast<int16_t>(EntryCount(section)));
}

namespace {

// The set the name dialog confirmed: its number, its file and then its
// entry in the list, all under one hold of the lock (AddSettingSetEntry).
// False when it could not be stored whole, said over `owner`: then nothing
// is, the set's file and the model's preset copies put back as they were.
bool StoreNamedSettingSet(HWND owner, SheetContext* c) {
  ModelRecord* record = FindModelRecord(c->CurrentPrivate->ModelName);
  std::u16string base;
  if (!record || !GetSettingSetSection(c, nullptr, &base)) {
    ReportSettingsNotStored(owner, c);
    return false;
  }
  const PrinterInfo presetInfo = record->PresetInfo;
  const DefaultSettings presetDefaults = record->PresetDefaults;
  FileBefore before;
  bool fileFailed = false;
  const int n = AddSettingSetEntry(
      c,
      [&](int number) {
        RemoveLeftTemporaryFiles(c, base);
        CaptureSettingSet(c, record);
        before = ReadFileBefore(SetFilePath(c, base, number));
        fileFailed = !WriteSetFile(before.path, record);
        return !fileFailed;
      },
      [&](int) {
        if (!PutFileBack(before)) NotePutBackFailed(StoreFaultNote::kSettingsNotWritten, before.path);
      });
  if (n > 0) return true;
  record->PresetInfo = presetInfo;
  record->PresetDefaults = presetDefaults;
  if (n < 0) MessageBoxW(owner, Text(c, 10301).c_str(), nullptr, MB_OK | MB_ICONWARNING);
  else if (fileFailed) ReportSettingsNotStored(owner, c, StoreFault::kSetFileNotWritten, before.path.c_str());
  else ReportSettingsNotStored(owner, c);
  return false;
}

}  // namespace

void SaveSettingSet(HWND page, SheetContext* c) {
  PrivateDevmode& p = *c->CurrentPrivate;
  // The list as it is now: another sheet may have saved meanwhile.
  std::u16string section;
  if (GetSettingSetSection(c, &section, nullptr) && EntryCount(section) >= kMaxSettingSetEntries) {
    MessageBoxW(page, Text(c, 10301).c_str(), nullptr, MB_OK | MB_ICONWARNING);
    return;
  }
  char16_t oldName[33];
  std::memcpy(oldName, p.SavedSettingName, sizeof oldName);
  const int16_t oldPinfo = p.UDDriverSetting_Pinfof;
  // The name dialog's OK stores the set (StoreNamedSettingSet): one that
  // cannot be stored keeps that dialog open, and its Cancel stores nothing.
  if (ResourceDialogBoxParam(c->DialogModule, kSettingSetNameTemplate, page, SaveSettingSetNameDlgProc,
                             reinterpret_cast<LPARAM>(c)) != 1) {
    std::memcpy(p.SavedSettingName, oldName, sizeof oldName);
    p.UDDriverSetting_Pinfof = oldPinfo;
    return;
  }
  // The list and its count as the file holds them now (other sheets may
  // have saved too), the new set chosen in it.
  FillSettingSetList(page, c);
  const std::u16string name = ChosenName(c);
  HWND list = GetDlgItem(page, kSettingSetList);
  const int items = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
  int at = items - 1;
  for (int i = 2; i < items; ++i) {
    WCHAR text[64] = {};
    if (SendMessageW(list, CB_GETLBTEXTLEN, static_cast<WPARAM>(i), 0) < 64)
      SendMessageW(list, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
    if (name == text) at = i;
  }
  SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
  p.SavedSettingIndex = static_cast<int16_t>(at);
  SetFocus(GetDlgItem(page, kSettingSetList));
  MarkPageChanged(page);
}

void DeleteSettingSet(HWND page, SheetContext* c) {
  const std::u16string question = Text(c, 4119);
  if (!question.empty() &&
      MessageBoxW(page, question.c_str(), Text(c, 3801).c_str(), MB_YESNO | MB_ICONWARNING) != IDYES)
    return;
  const LRESULT at = SendDlgItemMessageW(page, kSettingSetList, CB_GETCURSEL, 0, 0);
  if (at < 2) return;
  StoreSelection(page, c, static_cast<int>(at));
  if (!RemoveSettingSetEntry(c)) {
    ReportSettingsNotStored(page, c);
    return;
  }
  SendDlgItemMessageW(page, kSettingSetList, CB_DELETESTRING, static_cast<WPARAM>(at), 0);
  StoreEntryCount(c);
  SelectHandChangedEntry(page, c);
  MarkPageChanged(page);
}

bool HandleSettingSetCommand(HWND window, SheetContext* c, int id, int code, bool* refresh) {
  *refresh = false;
  switch (id) {
    case kSettingSetList: *refresh = code == CBN_SELCHANGE && ApplySavedSettingSet(window, c); return true;
    case kSettingSetSave: SaveSettingSet(window, c); return true;
    case kSettingSetDelete: DeleteSettingSet(window, c); return true;
    default: return false;
  }
}

void NoteDefaultsRestored(HWND window, SheetContext* c) {
  if (c->CurrentPrivate->SavedSettingIndex != 0 && GetDlgItem(window, kSettingSetList))
    SelectHandChangedEntry(window, c);
}

// ---- Name dialog ------------------------------------------------------------------

static INT_PTR SaveSettingSetNameDlgProcBody(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  static const ControlText kTexts[] = {{2110, 9605}, {2112, 9600}, {1, 2210}, {2, 2211}, {-1, 0}};
  auto* c = reinterpret_cast<SheetContext*>(GetWindowLongPtrW(window, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      c = reinterpret_cast<SheetContext*>(lParam);
      SetWindowLongPtrW(window, DWLP_USER, lParam);
      SetWindowTextW(window, Text(c, 10304).c_str());
      if (c->DialogFont) SetDialogFont(window, c->DialogFont);
      LoadControlTexts(window, kTexts, c->StringModule);
      SendDlgItemMessageW(window, 2111, EM_LIMITTEXT, 31, 0);
      CheckDlgButton(window, 2112, c->CurrentPrivate->UDDriverSetting_Pinfof ? BST_CHECKED : BST_UNCHECKED);
      return TRUE;
    }
    case WM_COMMAND:
      if (!c) return FALSE;
      if (LOWORD(wParam) == IDOK) {
        WCHAR name[64] = {};
        GetDlgItemTextW(window, 2111, name, 64);
        const std::size_t length = std::char_traits<char16_t>::length(name);
        UINT error = 0;
        if (SettingSetNameExists(c, name)) error = 10302;
        else if (length >= 32) error = 10300;
        else if (length == 0) error = 10303;
        if (error) {
          MessageBoxW(window, Text(c, error).c_str(), nullptr, MB_OK | MB_ICONWARNING);
          SetFocus(GetDlgItem(window, 2111));
          return TRUE;
        }
        PrivateDevmode& p = *c->CurrentPrivate;
        const int16_t count = p.SavedSettingCount();
        char16_t oldName[33];
        std::memcpy(oldName, p.SavedSettingName, sizeof oldName);
        const int16_t oldPinfo = p.UDDriverSetting_Pinfof;
        std::memset(p.SavedSettingName, 0, 32 * sizeof(char16_t));
        CopyWideBounded(p.SavedSettingName, name, 32);
        p.SetSavedSettingCount(count);
        p.UDDriverSetting_Pinfof = IsDlgButtonChecked(window, 2112) == BST_CHECKED ? 1 : 0;
        // Stored before the dialog ends: what cannot be stored is said and
        // keeps it open, the DEVMODE's name as it was.
        if (!StoreNamedSettingSet(window, c)) {
          std::memcpy(p.SavedSettingName, oldName, sizeof oldName);
          p.UDDriverSetting_Pinfof = oldPinfo;
          return TRUE;
        }
        EndDialog(window, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(window, 2);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

// ---- Comparison with the preset ---------------------------------------------------

int SettingsDifferFromPreset(const SheetContext* c) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  const DEVMODEW& dm = c->CurrentDevmode->Public;
  const int index = p.SavedSettingIndex;
  if (index == 1) return 1;
  const RestorePair pair = RestoreSourcePair(c, index == 0 ? kRestoreModel : kRestorePreset);
  if (!pair.defaults) return 1;
  const DefaultSettings& d = *pair.defaults;
  const PrinterInfo* info = pair.info;
  const uint32_t caps = c->PrinterInfoCopy.Capabilities;
  const bool duplexUnit = (p.DeviceOption & kDeviceOptionDuplexUnit) != 0;
  const bool mono = d.UDcolormode == 2 || (caps & kCapMonochrome);
  const BlackFinishWords black = BlackFinishFor(d.UDBlackFinish);
  const uint32_t posterFlags = (d.UDRegistMarks ? kPosterRegistrationMarks : 0) | (d.UDOverlap ? kPosterOverlap : 0) |
                               (d.UDDirectionPort ? kPosterPortraitDirection : 0) |
                               (d.UDDirectionAuto ? kPosterAutoDirection : 0);
  const int port = d.UDmultiPort >= 0 && d.UDmultiPort <= 3 ? d.UDmultiPort : 0;
  const int land = d.UDmultiLand >= 0 && d.UDmultiLand <= 3 ? d.UDmultiLand : 0;
  const uint16_t detailMask = kDetailDriverExpand | kDetailAdjustLine | kDetailSpoolEmf | kDetailApplicationCollate |
                              kDetailMaintenanceCycle | kDetailTiff;
  const uint16_t detail = static_cast<uint16_t>(
      (d.UDfDriverExpand ? kDetailDriverExpand : 0) | (d.UDAdjLine ? kDetailAdjustLine : 0) |
      (d.UDSpoolEMF ? kDetailSpoolEmf : 0) | (d.UDAP_Collate ? kDetailApplicationCollate : 0) |
      (d.UDMaintenanceCycle ? kDetailMaintenanceCycle : 0) | (d.UDTIFF ? kDetailTiff : 0));
  const uint16_t blackMask = 0x100 | 0x200 | ((caps & kCapMKK) ? 0x20 : 0);
  const uint16_t blackBits = static_cast<uint16_t>((d.UDRop_MultiColor ? 0x100 : 0) | (d.UDGraphicsBlackCMYK ? 0x200 : 0) |
                                                   (d.UDAlMatte && (caps & kCapMKK) ? 0x20 : 0));
  // The black finish as the colour restore leaves it: the low nibble of the
  // flags (MKK models) or the mode, then the derived words.
  PrivateDevmode expected = p;
  expected.BlackFinishFlags = static_cast<uint16_t>((p.BlackFinishFlags & ~(0xFu | blackMask)) | blackBits |
                                                  ((caps & kCapMKK) ? black.flags : 0));
  if (!(caps & kCapMKK)) expected.BlackFinishMode = black.mode;
  expected.ColorModeCode = static_cast<int16_t>(d.UDcolormode == 1 || mono ? 0 : 3);
  expected.UDhalftone = d.UDhalftone;
  DeriveBlackFinishFields(&expected);
  char16_t watermark[20] = {};
  CopyWideBounded(watermark, d.WatermarkName, 20);
  const bool differs =
      (p.SecureJobFlags & 0x1) != (d.UDdwJobTypeOption != 0 ? 1u : 0u) || p.CollateFlag != (d.UDfCollate == 1) ||
      p.UDwJobType != d.UDwJobType || dm.dmPrintQuality != d.UDPrintQuality || dm.dmCopies != d.UDCopies ||
      p.UDdwFinishingMode != (d.UDdwFinishingMode == 1 && !duplexUnit ? 0 : d.UDdwFinishingMode) ||
      p.PosterTiles != PosterTilesFor(d.UDEnlarge) || p.UDCstmX != d.UDCstmX || p.UDCstmY != d.UDCstmY ||
      p.PosterFlags != posterFlags || p.UDdwRegistColor != d.UDdwRegistColor || p.UDOverlapWidth != d.UDOverlapWidth ||
      p.UDEnlarge != d.UDEnlarge || p.UDdwSignature != d.UDdwSignature || p.UDdwPageBorder != d.UDdwPageBorder ||
      p.UDmultipage != d.UDmultipage || p.UDBandArea_Nup != d.UDBandArea_Nup ||
      p.UDBandArea_BookLet != d.UDBandArea_BookLet || p.UDBandWidth_Nup != d.UDBandWidth_Nup ||
      p.UDBandWidth_BookLet != d.UDBandWidth_BookLet ||
      p.BookletFlags != ((d.UDRightToLeft ? kBookletRightToLeft : 0) | (d.UD2UP ? kBookletTwoUp : 0)) ||
      p.UDTrueBk_TonerSave != d.UDTrueBk_TonerSave || dm.dmScale != d.UDdmScale ||
      ((dm.dmFields & DM_SCALE) != 0) != (d.UDScaleField != 0) || p.UDColorProcessMode != d.UDColorProcessMode ||
      dm.dmDuplex != (duplexUnit ? d.UDdmDuplex : 1) || (p.DetailFlags & detailMask) != detail ||
      (p.BlackFinishFlags & blackMask) != blackBits || p.UDfOverPrint != (d.UDfOverPrint ? 1 : 0) ||
      p.UDImageThinOut != ImageThinOutFor(d.UDImageThinOut) || p.UDcoloradjust != d.UDcoloradjust ||
      p.UDcoloradjustOpt != d.UDcoloradjustOpt || p.UDhalftone != d.UDhalftone ||
      p.WatermarkFlags != d.WatermarkFlags || std::memcmp(p.WatermarkName, watermark, sizeof watermark) != 0 ||
      static_cast<uint32_t>(p.SavedSettingMark) != d.TrailingValue || p.UDBlankPaper_Skip != d.UDBlankPaper_Skip ||
      p.UDUiQuality != d.UDUiQuality || p.UDPrintMode != ((caps & kCapResidentFont) ? d.UDPrintMode : 1) ||
      p.UDfHbrMode != d.UDfHbrMode || p.UDfPaperKind != d.UDfPaperKind || p.UDPrDensity != d.UDPrDensity ||
      p.UDfUserDefPaper != d.UDfUserDefPaper || p.UDExpand != ScalePresetCodeFor(d) ||
      p.UDDizaling != (d.UDDizaling & 0xFF) || p.UDColorDarkness != d.UDColorDarkness ||
      p.UDColorContrast != d.UDColorContrast || p.UDTonerSave != d.UDTonerSave || p.UDDarkness != d.UDDarkness ||
      p.UDContrast != d.UDContrast || (p.ColorOptionFlags & 0x3) != (d.UDfColor & 0x3) ||
      p.NupOrder != ((1u << port) | (0x10000u << land)) || p.BlackFinishCode != expected.BlackFinishCode ||
      // The flags by their low nibble, not whole: the word also carries the
      // matte, banding and CMYK-black bits (compared above) and holds no
      // nibble on models without MKK, so settings just restored from the
      // preset would never match it.
      p.BlackFinishMode != expected.BlackFinishMode || (p.BlackFinishFlags & 0xF) != (expected.BlackFinishFlags & 0xF) ||
      p.ColorModeCode != (d.UDcolormode == 1 || mono ? 0 : 3) || p.ColorFlag != (mono ? 0 : 1);
  if (differs) return 1;
  if (index != 0 && !d.UDDriverSetting_Pinfof) return 0;
  // The paper group.
  const int paper = info->PaperOrder >= 277 ? info->PaperOrder : GetPaperIdAt(info, info->PaperOrder);
  const int source = info->SourceOrder == -1 ? GetPaperTypeIdAt(info, 256 + info->PaperTypeOrder)
                                             : GetSourceIdAt(info, info->SourceOrder);
  const bool custom = paper == 256 || paper == 263 || paper == 264;
  uint16_t feed = static_cast<uint16_t>((d.UDsizechk ? 0x1 : 0) | (d.UDMPTsizechk ? 0x8 : 0) | (d.UDIntraySize ? 0x4 : 0));
  uint16_t feedMask = 0xD;
  if (caps & kCapA3Printer) feed |= d.UDLongEdge ? 0x2 : 0, feedMask |= 0x2;
  return dm.dmPaperSize != paper ||
         (custom && (p.CustomPaperWidth != d.DefaultPaperWidth || p.CustomPaperLength != d.DefaultPaperLength)) ||
         p.UDDispType != d.UDDispType || dm.dmDefaultSource != source ||
         p.MediaTypeId != GetMediaTypeIdAt(info, info->MediatypeOrder) || (p.FeedFlags & feedMask) != feed ||
         p.LandscapeDirection != !d.UDLandDirect || p.UDOutputBin != d.UDOutputBin ||
         p.PortraitTurned != (d.UDPortDirect != 0) || p.UDMPFisManual != d.UDMPFisManual ||
         p.FinishingFlags != d.FinishingValue || p.CoverOption != d.CoverOption ||
         p.CoverOptionExtra != d.CoverOptionExtra || p.UDCoverPrint != d.UDCoverPrint ||
         p.UDCoverPrintThick != d.UDCoverPrintThick || p.AutoTraySwitch != (d.UDautotray != 0) ||
         dm.dmOrientation != d.UDOrientation || (p.FitToPageFlags & kFitToPage) != (d.UDfitpage != 0 ? 1u : 0u) ||
         p.OutputPaperId != RestoredOutputPaper(pair, index == 0 ? kRestoreModel : kRestorePreset);
}

INT_PTR SaveSettingSetNameDlgProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return ktrv::AtBoundary(static_cast<INT_PTR>(0), [&] { return SaveSettingSetNameDlgProcBody(window, message, wParam, lParam); });
}
