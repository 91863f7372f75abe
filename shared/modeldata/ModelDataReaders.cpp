/*
 * Builds a printer model's data from INI-style profile files, taking a value from the custom file
 * over the default file over a built-in value, and fills the printer info, default settings, font
 * substitutions, custom size limits, tray words and media types of a ModelRecord. It also fills
 * the paper table from a paper-list file and a dither table from a module resource. Every profile
 * read goes through DataString or DataInt, which keep the thread's first read error until
 * TakeModelReadError takes it, so the caller can tell a failed build from missing keys.
 * ReadPrinterInfo must come before ReadDefaultSettings, which takes the default paper from
 * Info.PaperOrder and PaperList, and the cover source from Info.SourceList.
 */
#include "ModelDataReaders.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "BuiltInTables.h"
#include "DataFileCheck.h"
#include "IniValueParsers.h"
#include "MediaTypeEntry.h"
#include "ModelRecordCheck.h"
#include "SettingsIni.h"
#include "TextRoutines.h"
#include "TrayWord.h"
#include "UserPaperTable.h"
#include "platform/WinVersion.h"

namespace {

constexpr const char16_t* kPrinterInfo = u"PRINTERINFO";
constexpr const char16_t* kDither = u"DITHER";
// String of the watermark section's name in the driver module.

using ValueText = WCHAR[kModelValueChars];

// A null pointer and an empty name both count as no file, and every reader then falls back as it
// would for a missing key.
bool HasFile(LPCWSTR file) { return file && *file; }

// Decimal text of n, used to build numbered keys such as "3" or "AllPaper3".
std::u16string Number(unsigned n) { return platform::FormatW(u"%u", n); }

// The first read of this thread's build that failed for a cause of its own
// (TakeModelReadError). A read that fails gives the caller's default, as a
// key that is missing does: without this a list would end there, or a
// built-in value stand in, and the result would be cached as the data.
thread_local DWORD t_readError = 0;

// Keeps only the first nonzero error; later errors never replace it, and only TakeModelReadError
// resets it.
void NoteRead(LPCWSTR file) {
  const DWORD error = ProfileReadError(file);
  if (error && !t_readError) t_readError = error;
}

DWORD DataString(LPCWSTR section, LPCWSTR key, LPCWSTR def, LPWSTR out, DWORD size, LPCWSTR file) {
  // The thread's last error is cleared before the read, so any code it holds afterwards was set by
  // this read.
  SetLastError(ERROR_SUCCESS);
  const DWORD n = GetPrivateProfileStringW(section, key, def, out, size, file);
  NoteRead(file);
  return n;
}

// Same pattern as DataString; the result is unsigned, and callers cast it to the field's type.
UINT DataInt(LPCWSTR section, LPCWSTR key, INT def, LPCWSTR file) {
  SetLastError(ERROR_SUCCESS);
  const UINT v = GetPrivateProfileIntW(section, key, def, file);
  NoteRead(file);
  return v;
}

// A value of one file; a missing file gives `def` as a missing key would.
DWORD ReadFileString(LPCWSTR file, LPCWSTR section, LPCWSTR key, LPCWSTR def, ValueText& out) {
  // With no file, `def` is copied into `out` and its length returned, so a missing file looks like
  // a missing key.
  if (!HasFile(file)) return static_cast<DWORD>(platform::CopyText(out, kModelValueChars, platform::View(def)));
  return DataString(section, key, def, out, kModelValueChars, file);
}

// The custom file's value when it is present and not empty, else the default
// file's value, else `builtIn`. A value present but empty in the default
// file stays empty (an empty list is not the built-in list).
DWORD ReadModelString(const ModelFiles& files, LPCWSTR section, LPCWSTR key, LPCWSTR builtIn, ValueText& out) {
  if (HasFile(files.customFile)) {
    // The empty default makes a key that is missing or empty in the custom file return 0, which
    // passes the read on to the default file.
    DWORD n = DataString(section, key, u"", out, kModelValueChars, files.customFile);
    if (n > 0) return n;
  }
  return ReadFileString(files.defaultFile, section, key, builtIn, out);
}

// A number key: custom file over default file over `builtIn`. A key present
// with an empty or non-numeric value reads as 0.
int32_t ReadModelInt(const ModelFiles& files, LPCWSTR section, LPCWSTR key, int32_t builtIn) {
  // The default file is read first and the custom file second, each given the value so far as its
  // default. Example: builtIn 18, default file wPPM=20, custom file without the key gives 20.
  int32_t v = builtIn;
  for (LPCWSTR file : {files.defaultFile, files.customFile})
    if (HasFile(file)) v = static_cast<int32_t>(DataInt(section, key, v, file));
  return v;
}

// A list of row indices: entries outside [0, limit) are dropped, as they
// point at no row. `emptyIsEmpty`: an empty value gives no entries rather
// than the single entry 0 that an empty list text yields.
template <typename Count>
void ReadIndexList(const ModelFiles& files, LPCWSTR section, LPCWSTR key, LPCWSTR builtIn, int32_t* list,
                   Count* count, int capacity, int limit, bool emptyIsEmpty = false) {
  ValueText text;
  DWORD n = ReadModelString(files, section, key, builtIn, text);
  // Example: text "0, 5, 99, -1, 3" with limit 30 gives the list 0, 5, 3 and a count of 3.
  int items = emptyIsEmpty && n == 0 ? 0 : ParseIniList(text, list, capacity);
  int kept = 0;
  for (int i = 0; i < items; ++i)
    if (list[i] >= 0 && list[i] < limit) list[kept++] = list[i];
  // The tail up to `capacity` is zeroed, so `list` must hold `capacity` entries, and no entry
  // dropped by the filter stays behind it.
  std::fill(list + kept, list + capacity, 0);
  *count = static_cast<Count>(kept);
}

// A list of small numbers stored one per byte.
void ReadByteList(const ModelFiles& files, LPCWSTR section, LPCWSTR key, LPCWSTR builtIn, uint8_t* out,
                  int capacity) {
  ValueText text;
  ReadModelString(files, section, key, builtIn, text);
  int32_t values[kMaxDitherNumbers];
  // Parsing is capped at the temporary buffer's size. Entries of `out` past the parsed count keep
  // what they held.
  int n = ParseIniList(text, values, std::min(capacity, kMaxDitherNumbers));
  // Only the low byte is kept: 300 is stored as 44.
  for (int i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(values[i]);
}

// A yes/no key of PRINTERINFO and the capability bit it controls.
struct CapabilityKey {
  const char16_t* key;
  uint32_t bit;
};
constexpr CapabilityKey kCapabilityKeys[] = {
    {u"True1200", kCapTrue1200},
    {u"ResidentFont", kCapResidentFont},
    {u"Japan", kCapJapan},
    {u"A3Printer", kCapA3Printer},
    {u"NoWatermark", kCapNoWatermark},
    {u"Duplex", kCapDuplex},
    {u"DirectRaster", kCapDirectRaster},
    {u"HeiseFont", kCapHeiseFont},
    {u"EnvRotate", kCapEnvRotate},
    {u"Collate", kCapCollate},
    {u"FontSubstitution", kCapFontSubstitution},
    {u"DuplexOption", kCapDuplexOption},
    {u"Fast600", kCapFast600},
    {u"OnlyFast600", kCapOnlyFast600},
    {u"Monochrome", kCapMonochrome},
    {u"ReversePortrait", kCapReversePortrait},
    {u"MKK", kCapMKK},
    {u"GL2", kCapGL2},
    {u"MTP_ShortFeed", kCapMTP_ShortFeed},
    {u"Finisher", kCapFinisher},
    {u"WideUserDefinePaper", kCapWideUserDefinePaper},
    {u"MPT_Duplex", kCapMPT_Duplex},
    {u"OptionTray", kCapOptionTray},
    {u"OperationPanel", kCapOperationPanel},
    {u"FastMonoPrint", kCapFastMonoPrint},
    {u"OfficeDocument", kCapOfficeDocument},
    {u"PermanentOverlay", kCapPermanentOverlay},
    {u"No56Scale", kCapNo56Scale},
};

// One UD key of DefaultSettings: where its field lies and how it is read.
enum class UdKind { Number, Text };
// Built from the KTRV_DEFAULT_SETTINGS_KEYS rows; GetField and SetField reach the field by offset
// and size alone.
struct UdKey {
  const char16_t* key;
  const char16_t* section;
  std::size_t offset;
  std::size_t size;
  // Whether a 1- or 2-byte field is sign-extended when GetField reads it.
  bool isSigned;
  UdKind kind;
  // The value BuiltInDefaultSettings stores, cut to the field's width.
  int32_t builtIn;
};
// `u"" #name` makes the key text the field's own name, and the offset, width and signedness come
// from the field itself, so a row cannot point at the wrong field.
#define KTRV_UD_KEY_ROW(name, section, builtIn, kind)                                                       \
  UdKey{u"" #name, u"" #section, offsetof(DefaultSettings, name), sizeof(DefaultSettings::name),            \
        std::is_signed_v<decltype(DefaultSettings::name)>, UdKind::kind, static_cast<int32_t>(builtIn)},
constexpr UdKey kUdKeys[] = {KTRV_DEFAULT_SETTINGS_KEYS(KTRV_UD_KEY_ROW)};
#undef KTRV_UD_KEY_ROW

// Widths of 1 and 2 are widened with sign when the field is signed: a byte 0xFF reads as -1 signed
// and 255 unsigned. Any other width is read as 4 bytes.
int32_t GetField(const DefaultSettings& d, const UdKey& k) {
  const auto* p = reinterpret_cast<const uint8_t*>(&d) + k.offset;
  switch (k.size) {
    case 1: {
      uint8_t v;
      std::memcpy(&v, p, 1);
      return k.isSigned ? static_cast<int8_t>(v) : v;
    }
    case 2: {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return k.isSigned ? static_cast<int16_t>(v) : v;
    }
    default: {
      int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Stores the low bytes of `value` (a field keeps what its width holds).
void SetField(DefaultSettings& d, const UdKey& k, uint32_t value) {
  auto* p = reinterpret_cast<uint8_t*>(&d) + k.offset;
  // Writes the value low byte first, one byte per width: 0x12345 in a 2-byte field stores 0x2345.
  for (std::size_t i = 0; i < k.size; ++i) p[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Scales by 127/150, rounding to nearest (75 is half of 150): 2480 gives (314960 + 75) / 150 =
// 2100.
int16_t ToTenthMm(int dots) { return static_cast<int16_t>((dots * 127 + 75) / 150); }

// {paper id, name string id, second name string id} of the paper names.
struct PaperName {
  int16_t id, nameId, secondNameId;
};
// Some ids appear twice with other string ids (8, 12, 30, 256); PaperNameFor's start row decides
// which one a paper gets.
constexpr PaperName kPaperNames[] = {
    {9, 300, 9000},   {11, 301, 9001},  {70, 302, 9002},  {13, 303, 9003},  {263, 304, 9004}, {1, 305, 9005},
    {5, 306, 9006},   {14, 307, 9007},  {7, 308, 9008},   {43, 309, 9009},  {82, 310, 9010},  {73, 311, 9011},
    {74, 312, 9012},  {91, 313, 9013},  {264, 314, 9014}, {27, 315, 9015},  {28, 316, 9016},  {20, 317, 9017},
    {37, 321, 9021},  {256, 320, 9020}, {19, 322, 9022},  {30, 323, 9023},  {266, 324, 9024}, {8, 325, 9025},
    {12, 326, 9026},  {267, 327, 9027}, {268, 328, 9028}, {3, 329, 9029},   {269, 330, 9030}, {270, 331, 9031},
    {271, 332, 9032}, {30, 323, 9023},  {256, 320, 9020}, {8, 318, 9018},   {12, 319, 9019},  {69, 310, 9010},
    {272, 333, 9033}, {273, 334, 9034}, {274, 335, 9035}, {257, 340, 9040}, {258, 341, 9041}, {259, 342, 9042},
    {260, 343, 9043}, {261, 344, 9044}, {262, 345, 9045}, {577, 349, 9049}, {578, 350, 9050}, {579, 351, 9051},
    {580, 354, 9052}, {581, 355, 9053}, {582, 356, 9054}, {583, 357, 9052}, {584, 358, 9053}, {585, 359, 9054},
};
constexpr int kPaperNameRows = static_cast<int>(std::size(kPaperNames));
static_assert(kPaperNameRows == 54);

// The names of the paper in row n - 1 of the list: searched from that row of
// the name table on, the first row when not found.
const PaperName& PaperNameFor(int16_t paperId, int n) {
  // The search starts at the paper's own row: id 8 in list row 34 (index 33) finds {8, 318, 9018},
  // while in row 24 it finds {8, 325, 9025}. A row beyond the table, or an id not found from there
  // on, gives row 0.
  for (int i = n - 1; i < kPaperNameRows; ++i)
    if (kPaperNames[i].id == paperId) return kPaperNames[i];
  return kPaperNames[0];
}

// Four numbers, a byte count and a quoted byte string.
void ReadPaperCodes(LPWSTR text, int16_t (&values)[4], int16_t& count, uint8_t (&bytes)[kPaperCodeBytes]) {
  LPWSTR p = text;
  for (int16_t& v : values) {
    v = static_cast<int16_t>(ParseIniNumber(&p));
    SkipListSeparator(&p);
  }
  // The declared byte count is clamped to [0, kPaperCodeBytes].
  int n = static_cast<int>(ParseIniNumber(&p));
  SkipListSeparator(&p);
  count = static_cast<int16_t>(std::clamp(n, 0, kPaperCodeBytes));
  WCHAR units[kPaperNameChars];
  std::size_t len = ParseIniQuotedString(&p, units, kPaperNameChars);
  // Each character of the quoted string is cut to its low byte; copying stops at the shorter of
  // the count and the string, and later bytes keep what they held.
  for (int i = 0; i < count && static_cast<std::size_t>(i) < len; ++i) bytes[i] = static_cast<uint8_t>(units[i]);
}

}  // namespace

// For each key the custom file is asked first, then the default file; the first yes/no answer
// wins, and with no answer from either the bit comes from kDefaultCapabilities.
uint32_t ReadCapabilityFlags(const ModelFiles& files) {
  const bool japanese = files.japaneseSystem;
  uint32_t word = 0;
  for (const CapabilityKey& k : kCapabilityKeys) {
    // On a system that is not Japanese the HeiseFont bit stays clear whatever the files or
    // defaults say.
    if (k.bit == kCapHeiseFont && !japanese) continue;
    int answer = kYesNoMissing;
    for (LPCWSTR file : {files.customFile, files.defaultFile}) {
      if (!HasFile(file)) continue;
      ValueText text;
      DataString(kPrinterInfo, k.key, u"", text, kModelValueChars, file);
      LPWSTR p = text;
      // A value that ParseYesNo cannot read counts as missing and passes the question on to the
      // next file.
      answer = ParseYesNo(&p);
      if (answer != kYesNoMissing) break;
    }
    bool set = answer == kYesNoMissing ? (kDefaultCapabilities & k.bit) != 0 : answer == kYes;
    if (set) word |= k.bit;
  }
  return word;
}

int ReadPaperSizeList(int32_t* list, const ModelFiles& files) {
  int16_t count = 0;
  // Entries are row indices of the paper table, so they are kept below kAllPaperRows.
  ReadIndexList(files, kPrinterInfo, u"PaperSize", u"0, 1, 2, 3, 5, 6, 7, 8, 9,10,11,12,13,14,15,16,20,17,18,33,34,19",
                list, &count, kMaxModelPapers, kAllPaperRows);
  return count;
}

void ReadPrinterInfo(PrinterInfo* info, LPCWSTR modelName, const ModelFiles& files) {
  const ModelFiles& f = files;
  info->InfoType = static_cast<uint16_t>(ReadModelInt(f, kPrinterInfo, u"InfoType", 0));
  platform::CopyText(info->ModelName, kPrinterInfoModelNameChars, platform::View(modelName));
  info->Capabilities = ReadCapabilityFlags(f);
  info->iLogoBmpID = ReadModelInt(f, kPrinterInfo, u"iLogoBmpID", 1);

  info->PaperOrder = ReadModelInt(f, kPrinterInfo, u"PaperOrder", 1);
  // The list read here is replaced by the inch or mm list in InstallCountryPaperList unless the
  // model has the Japan capability.
  info->PaperCount = static_cast<int16_t>(ReadPaperSizeList(info->PaperList, f));
  info->PaperOrder_inch = ReadModelInt(f, kPrinterInfo, u"PaperOrder_inch", 0);
  ReadIndexList(f, kPrinterInfo, u"PaperSize_inch", u"", info->PaperList_inch, &info->PaperCount_inch,
                kMaxModelPapers, kAllPaperRows);
  info->PaperOrder_mm = ReadModelInt(f, kPrinterInfo, u"PaperOrder_mm", 0);
  ReadIndexList(f, kPrinterInfo, u"PaperSize_mm", u"", info->PaperList_mm, &info->PaperCount_mm, kMaxModelPapers,
                kAllPaperRows);

  info->SourceOrder = ReadModelInt(f, kPrinterInfo, u"SourceOrder", 0);
  ReadIndexList(f, kPrinterInfo, u"Source", u"0,7,1,2,6", info->SourceList, &info->SourceCount, kMaxModelSources,
                kSourceTableRows);
  info->PaperTypeOrder = ReadModelInt(f, kPrinterInfo, u"PaperTypeOrder", 0);
  // With `emptyIsEmpty` set, an empty PaperType value gives no entries.
  ReadIndexList(f, kPrinterInfo, u"PaperType", u"0,5,1,4,6,7,3,2", info->PaperTypeList, &info->PaperTypeCount,
                kMaxModelPaperTypes, kPaperTypeTableRows, true);
  info->MediatypeOrder = ReadModelInt(f, kPrinterInfo, u"MediatypeOrder", 0);
  ReadIndexList(f, kPrinterInfo, u"MediaType", u"0,1,2,3,4,5,9,10,7", info->MediaTypeList, &info->MediaTypeCount,
                kMaxModelMediaTypes, kBuiltInMediaTypeCount);

  info->dwDefAvlMemory = static_cast<uint32_t>(ReadModelInt(f, kPrinterInfo, u"dwDefAvlMemory", 3696));
  info->wPPM = static_cast<uint16_t>(ReadModelInt(f, kPrinterInfo, u"wPPM", 18));
  info->wModelID = static_cast<uint16_t>(ReadModelInt(f, kPrinterInfo, u"wModelID", 32));
  ValueText text;
  ReadModelString(f, kPrinterInfo, u"wFinisherType", kDefaultFinisherText, text);
  LPWSTR p = text;
  info->wFinisherType = ParseFinisherType(&p);

  ReadModelString(f, kPrinterInfo, u"QualityType", u"3,2,1,0", text);
  int32_t quality[kQualityCount] = {};
  // Only the parsed entries are stored; later QualityType slots keep what info held.
  int n = ParseIniList(text, quality, kQualityCount, true);
  for (int i = 0; i < n; ++i) info->QualityType[i] = static_cast<int16_t>(quality[i]);
  info->UiResHighOnly = static_cast<int16_t>(ReadModelInt(f, kPrinterInfo, u"UiResHighOnly", 0));
  ReadModelString(f, kPrinterInfo, u"DotpenFontName", u"", text);
  p = text;
  ParseIniQuotedString(&p, info->DotpenFontName, std::size(info->DotpenFontName));
  info->DotpenFontFontSize = static_cast<int16_t>(ReadModelInt(f, kPrinterInfo, u"DotpenFontFontSize", 0));
  info->DotpenFontSizeUnit = static_cast<int16_t>(ReadModelInt(f, kPrinterInfo, u"DotpenFontSizeUnit", 0));

  // Dither numbers are stored one per byte, so a value above 255 keeps only its low byte.
  ReadByteList(f, kDither, u"UDlpgrayEntryMesh", u" 1, 2, 3, 4, 5, 6, 7, 8, 9", info->MeshDitherNumbers,
               kMaxDitherNumbers);
  ReadByteList(f, kDither, u"UDlpgrayEntryLine", u"10,11,12,13,14,15,16,17,18", info->LineDitherNumbers,
               kMaxDitherNumbers);

  // Runs before the sanitizing call, so the range checks apply to the list the model will use.
  InstallCountryPaperList(info);
  // Orders and the quality list are brought into range now: the defaults
  // read next take the default paper at PaperOrder.
  SanitizePrinterInfo(info, kBuiltInMediaTypeCount);
}

void InstallCountryPaperList(PrinterInfo* info) {
  // A model with the Japan capability keeps the list read from PaperSize.
  if (info->Capabilities & kCapJapan) return;
  if (IsInchLocale()) {
    // The whole array is copied, zero tail included, together with the count, order and list word,
    // so the four stay consistent.
    std::memcpy(info->PaperList, info->PaperList_inch, sizeof info->PaperList);
    info->PaperCount = info->PaperCount_inch;
    info->PaperOrder = info->PaperOrder_inch;
    info->PaperListWord = info->PaperListWord_inch;
  } else {
    std::memcpy(info->PaperList, info->PaperList_mm, sizeof info->PaperList);
    info->PaperCount = info->PaperCount_mm;
    info->PaperOrder = info->PaperOrder_mm;
    info->PaperListWord = info->PaperListWord_mm;
  }
}

void BuiltInDefaultSettings(DefaultSettings* out) {
  // Zeroing first leaves every field without a key, and all padding, at zero.
  std::memset(out, 0, sizeof *out);
  for (const UdKey& k : kUdKeys) SetField(*out, k, static_cast<uint32_t>(k.builtIn));
  platform::CopyText(out->UDszFont, kWatermarkFontChars, kDefaultWatermarkFont);
}

void ReadDefaultSettings(ModelRecord* record, LPCWSTR modelName, LPCWSTR file, const DefaultSettings& defaults,
                         bool secondPass, const AllPaperTable& papers) {
  DefaultSettings d = defaults;  // fields without a key come from the defaults record
  // The name field is cleared before the copy, so no characters of the defaults record's name stay
  // after the new terminator.
  std::memset(d.ModelName, 0, sizeof d.ModelName);
  platform::CopyText(d.ModelName, kDefaultSettingsModelNameChars, platform::View(modelName));

  const PrinterInfo& info = record->Info;
  d.DefaultPaperId = 0;
  d.DefaultPaperWidth = d.DefaultPaperLength = 0;
  // An order outside the list leaves the paper id and size at zero.
  if (info.PaperOrder >= 0 && info.PaperOrder < info.PaperCount) {
    // ReadIndexList keeps PaperList entries below kAllPaperRows, so the row index is in range.
    const AllPaperRecord& row = papers.Rows[info.PaperList[info.PaperOrder]];
    d.DefaultPaperId = row.PaperId;
    d.DefaultPaperWidth = ToTenthMm(row.Width);
    // Paper id 9 has one unit added to its length before conversion: 3508 gives 2970, 3509 gives
    // 2971.
    d.DefaultPaperLength = ToTenthMm(row.Length + (row.PaperId == 9 ? 1 : 0));
  }

  if (HasFile(file)) {
    for (const UdKey& k : kUdKeys) {
      if (k.kind == UdKind::Number) {
        // The current value is the default, so a missing key keeps what the defaults record or
        // built-in table gave.
        SetField(d, k, DataInt(k.section, k.key, GetField(d, k), file));
        continue;
      }
      ValueText text;
      // A text key replaces the field only when present and not empty; its number is parsed from
      // the text.
      if (DataString(k.section, k.key, u"", text, kModelValueChars, file) > 0) {
        LPWSTR p = text;
        SetField(d, k, ParseIniNumber(&p));
      }
    }
    ValueText text;
    if (DataString(u"WATERMARK", u"UDszFont", u"", text, kModelValueChars, file) > 0) {
      LPWSTR p = text;
      // The font is cleared before parsing so that no old characters stay after the new name.
      std::memset(d.UDszFont, 0, sizeof d.UDszFont);
      ParseIniQuotedString(&p, d.UDszFont, kWatermarkFontChars);
    }
  }

  // UDSource_Cover is an index into the model's source list; an index outside it gives id 0.
  d.CoverSourceId = d.UDSource_Cover >= 0 && d.UDSource_Cover < info.SourceCount
                        ? SourceTableId(info.SourceList[d.UDSource_Cover])
                        : 0;
  d.UDwJobType = 0;
  // On the second pass UDSpoolEMF is turned over: 1 becomes 0, and any other value becomes 1.
  if (secondPass) d.UDSpoolEMF = d.UDSpoolEMF == 1 ? 0 : 1;
  record->Defaults = d;
}

void ReadFontSubstitutions(ModelRecord* record, LPCWSTR defaultFile) {
  // The count is always the maximum, even with no file or fewer keys.
  record->FontSubstitutionCount = kMaxFontSubstitutions;
  if (!HasFile(defaultFile)) return;
  // Keys "1", "2", ... of SUBSTTABLE are read from the default file only; the first missing or
  // empty key ends the table, and later rows keep what they held.
  for (unsigned k = 1; k <= kMaxFontSubstitutions; ++k) {
    ValueText text;
    if (DataString(u"SUBSTTABLE", Number(k).c_str(), u"", text, kModelValueChars, defaultFile) == 0)
      break;
    FontSubstitutionEntry& row = record->FontSubstitutions[k - 1];
    LPWSTR p = text;
    ParseIniQuotedString(&p, row.TrueTypeFace, std::size(row.TrueTypeFace));
    SkipListSeparator(&p);
    ParseIniQuotedString(&p, row.PrinterFont, std::size(row.PrinterFont));
    SkipListSeparator(&p);
    row.Number = static_cast<int16_t>(ParseIniSignedNumber(&p));
  }
}

void ReadCustomSizeLimits(ModelRecord* record, const ModelFiles& files) {
  static constexpr const char16_t* kKeys[kCustomSizeSetCount] = {
      u"UDDPIChange_Portrait", u"UDDPIChange_Landscape",   u"UDFreeSize_Portrait",
      u"UDFreeSize_Landscape", u"UDFinisherSize_Portrait", u"UDFinisherSize_Landscape",
  };
  for (int set = 0; set < kCustomSizeSetCount; ++set) {
    ValueText text;
    // A set with no value in either file takes the built-in limits whole.
    if (ReadModelString(files, u"USERFREESIZE", kKeys[set], u"", text) == 0) {
      record->SizeLimits[set] = kBuiltInSizeLimits[set];
      continue;
    }
    // Missing numbers stay 0; each is then cut to 16 bits and the eight are copied over the
    // CustomSizeLimits bytes.
    int32_t values[8] = {};
    ParseIniList(text, values, 8);
    int16_t limits[8];
    for (int i = 0; i < 8; ++i) limits[i] = static_cast<int16_t>(values[i]);
    static_assert(sizeof limits == sizeof(CustomSizeLimits));
    std::memcpy(&record->SizeLimits[set], limits, sizeof limits);
  }
}

void ReadPaperSourceTypes(ModelRecord* record, const ModelFiles& files, int paperRows) {
  // Only rows that both the paper table and the tray-word array hold are read.
  int rows = std::clamp(paperRows, 0, kModelPaperTrayWords);
  for (int r = 0; r < rows; ++r) {
    ValueText text;
    // A key missing from both files is parsed from kDefaultTrayWordText.
    ReadModelString(files, u"PaperSourceType", Number(static_cast<unsigned>(r + 1)).c_str(), kDefaultTrayWordText,
                    text);
    LPWSTR p = text;
    record->PaperTrayWords[r] = ParseTrayWord(&p);
  }
}

void ReadMediaTypes(ModelRecord* record, const ModelFiles& files) {
  for (int r = 0; r < kBuiltInMediaTypeCount; ++r) {
    MediaTypeEntry& row = record->MediaTypes[r];
    // Each row is reset before being filled, so no field from an earlier read survives.
    row = MediaTypeEntry{};
    row.Id = kBuiltInMediaTypes[r].id;
    row.NameStringId = kBuiltInMediaTypes[r].nameStringId;
    ValueText text;
    ReadModelString(files, u"AllMediatype", Number(static_cast<unsigned>(r + 1)).c_str(), kDefaultTrayWordText, text);
    LPWSTR p = text;
    row.TrayWord = ParseTrayWord(&p);
  }
  // The count is always the built-in count; the files give only tray words.
  record->MediaTypeCount = kBuiltInMediaTypeCount;
}

int ReadAllPaperTable(AllPaperTable* table, LPCWSTR paperListFile) {
  // The table is zeroed first, so with no file, or after the last row read, rows and counts are
  // zero.
  std::memset(table, 0, sizeof *table);
  if (!HasFile(paperListFile)) return 0;
  int rows = 0;
  // Rows are keyed AllPaper1, AllPaper2, ...; the first missing or empty key ends the table, so
  // the count is the number of rows read in a row.
  for (int n = 1; n <= kAllPaperRows; ++n) {
    ValueText text;
    // For n = 3, key(u"AllPaper_port") gives "AllPaper_port3".
    auto key = [n](const char16_t* prefix) { return prefix + Number(static_cast<unsigned>(n)); };
    if (DataString(u"AllPaper", key(u"AllPaper").c_str(), u"", text, kModelValueChars,
                                 paperListFile) == 0)
      break;
    AllPaperRecord& row = table->Rows[n - 1];
    LPWSTR p = text;
    row.PaperId = static_cast<int16_t>(ParseIniNumber(&p));
    SkipListSeparator(&p);
    ParseIniQuotedString(&p, row.Name, kPaperNameChars);
    SkipListSeparator(&p);
    row.Kind = static_cast<int16_t>(ParseIniNumber(&p));
    SkipListSeparator(&p);
    row.Value = static_cast<int32_t>(ParseIniNumber(&p));
    SkipListSeparator(&p);
    row.Width = static_cast<int16_t>(ParseIniNumber(&p));
    SkipListSeparator(&p);
    row.Length = static_cast<int16_t>(ParseIniNumber(&p));

    // The name string ids come from the built-in name table, by id and row, not from the file.
    const PaperName& names = PaperNameFor(row.PaperId, n);
    row.NameStringId = names.nameId;
    row.SecondNameStringId = names.secondNameId;

    // The portrait, landscape and millimetre keys are each optional; a missing one leaves that
    // part of the row zero.
    if (DataString(u"AllPaper", key(u"AllPaper_port").c_str(), u"", text, kModelValueChars,
                                 paperListFile) > 0)
      ReadPaperCodes(text, row.PortraitValues, row.PortraitByteCount, row.PortraitBytes);
    if (DataString(u"AllPaper", key(u"AllPaper_land").c_str(), u"", text, kModelValueChars,
                                 paperListFile) > 0)
      ReadPaperCodes(text, row.LandscapeValues, row.LandscapeByteCount, row.LandscapeBytes);
    if (DataString(u"AllPaper", key(u"AllPaper_mmSize").c_str(), u"", text, kModelValueChars,
                                 paperListFile) > 0) {
      // `p` is set back to the start of `text`, which now holds the millimetre value.
      p = text;
      row.WidthMm = static_cast<int16_t>(ParseIniNumber(&p));
      SkipListSeparator(&p);
      row.LengthMm = static_cast<int16_t>(ParseIniNumber(&p));
    }
    rows = n;
  }
  table->RowCount = rows;
  return rows;
}

bool LoadDitherTable(DitherTable* table, int resourceId, HMODULE module) {
  if (!module) return false;
  HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(resourceId), MAKEINTRESOURCEW(kDitherResourceType));
  // A resource larger than a table is taken, and only its first kDitherTableBytes are copied.
  if (!resource || SizeofResource(module, resource) < kDitherTableBytes) return false;
  HGLOBAL data = LoadResource(module, resource);
  const void* bytes = data ? LockResource(data) : nullptr;
  // On any failure the table is left as it was.
  if (!bytes) return false;
  std::memcpy(table->Bytes, bytes, kDitherTableBytes);
  return true;
}

// Returns the first error of the build and resets it, so the next build starts with none.
DWORD TakeModelReadError() { return std::exchange(t_readError, DWORD{0}); }

int IsInchLocale() {
  WCHAR text[16];
  // LOCALE_ICOUNTRY gives the country code as digits; any failure to read it counts as a metric
  // locale.
  if (GetLocaleInfoW(GetUserDefaultLCID(), LOCALE_ICOUNTRY, text, 16) <= 0) return 0;
  DWORD country = 0;
  if (ParseDigits(text, &country) == 0) return 0;
  static constexpr DWORD kInchCountries[] = {1, 2, 51, 52, 54, 56, 57, 58, 591, 593, 595, 598};
  // Codes 501 to 507, and those in the list above, use the inch paper list.
  if (country >= 501 && country <= 507) return 1;
  return std::find(std::begin(kInchCountries), std::end(kInchCountries), country) != std::end(kInchCountries) ? 1 : 0;
}

bool IsJapaneseSystem() {
  constexpr WORD kJapanese = 0x0411, kShiftJis = 932;
  WCHAR folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // A result of MAX_PATH or more means the folder did not fit in the buffer.
  if (n == 0 || n >= MAX_PATH) return false;
  const std::u16string path = std::u16string(folder, n) + u"\\USER.EXE";
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
  if (size == 0) return false;
  std::vector<BYTE> block(size);
  LPVOID value = nullptr;
  UINT length = 0;
  if (!GetFileVersionInfoW(path.c_str(), handle, size, block.data()) ||
      !VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation", &value, &length))
    return false;
  // Pairs of {language, code page}.
  const auto* pairs = static_cast<const BYTE*>(value);
  // The data holds four-byte {language, code page} pairs; a trailing partial pair is ignored, and
  // memcpy reads each word whatever the data's alignment.
  for (UINT at = 0; at + 4 <= length; at += 4) {
    WORD language, codePage;
    std::memcpy(&language, pairs + at, sizeof language);
    std::memcpy(&codePage, pairs + at + 2, sizeof codePage);
    if (language == kJapanese && codePage == kShiftJis) return true;
  }
  return false;
}
