// The machine's watermark list: the [Watermark] section of the settings INI
// (one key per entry, "W" and seven digits, value of 16 comma-separated
// fields), held by a sheet context as a list of WatermarkEntry, and the
// DEVMODE's watermark block that a chosen entry fills.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "SettingsIni.h"
#include "SheetContext.h"

inline constexpr int kWatermarkKeyChars = 64;
inline constexpr int kWatermarkDevmodeKeyChars = 20;  // keys of at most 19 characters
inline constexpr int kWatermarkFaceChars = 32;
inline constexpr int kWatermarkTextChars = 64;
inline constexpr int kMaxLoadedWatermarks = 16;
inline constexpr std::int16_t kJobInfoWatermark = 0x1000;
inline constexpr std::int16_t kJobInfoItems = 0x000F;
inline constexpr UINT kStrJobInfoWatermarkText = 1706;

struct WatermarkEntry {
  HandleListLinks Links;
  std::uint16_t Size;   // points, 1..600
  std::int16_t Angle;   // degrees, -180..180
  std::uint32_t Colour;  // COLORREF
  std::int32_t XOffset, YOffset;  // -1000..1000
  WCHAR Key[kWatermarkKeyChars];  // empty for the none entry
  WCHAR Face[kWatermarkFaceChars];
  WCHAR Spare[32];
  WCHAR Text[kWatermarkTextChars];
  std::int32_t Weight;
  std::uint8_t Italic;
  std::uint8_t Charset;
  std::uint8_t Removed;  // taken out of the list; its key goes at the next save
  std::uint8_t Added;    // made in this sheet and not saved yet: its key is checked again at the save
  std::uint8_t Edited;   // changed in this sheet and not saved yet
  std::uint8_t Shipped;  // shown as the restore or import asked for brings it: ShippedId, not stored yet
  std::uint8_t Reserved[2];
  std::uint32_t ShippedId;
  std::uint8_t Reserved2[56];
  std::uint32_t Base;  // 300 in new entries
  std::int16_t Placement;   // 0..7
  std::int16_t FrameStyle;  // 0 none, 1 circle, 2 box, 3 double box
  std::int16_t JobInfoFlags;  // kJobInfoWatermark | items, or 0
};
static_assert(sizeof(WatermarkEntry) == 504);
static_assert(offsetof(WatermarkEntry, Key) == 32);
static_assert(offsetof(WatermarkEntry, Face) == 160);
static_assert(offsetof(WatermarkEntry, Text) == 288);
static_assert(offsetof(WatermarkEntry, Weight) == 416);
static_assert(offsetof(WatermarkEntry, ShippedId) == 428);
static_assert(offsetof(WatermarkEntry, Base) == 488);
static_assert(offsetof(WatermarkEntry, JobInfoFlags) == 496);

// The model's default entry (links and key empty).
WatermarkEntry MakeDefaultWatermark(const SheetContext* context);

// The INI value of an entry; false (nothing made) when its face or text
// holds a comma or a line break, which the comma-separated row cannot carry.
bool FormatWatermarkValue(const WatermarkEntry& entry, std::u16string* value);
// Parses a value into `entry` (numbers clamped as loading does). False, with
// the entry untouched, unless the value has exactly 16 fields and the face,
// spare text and text fit their fields.
bool ParseWatermarkValue(std::u16string_view value, WatermarkEntry* entry);

// Whether the job-information watermark module of the model is installed.
bool JobInfoWatermarkModulePresent(const SheetContext* context);

// What a restore asks of the shipped watermarks (the common user-data
// file, [Common] InitDataFile3), kept in the context until the user
// confirms it with the list dialog's OK or the sheet's OK or Apply: a
// Cancel then leaves the settings INI as it was. From the request on, the
// sheet's list shows [Watermark] as the step would leave it (every restore
// reloads it), so that what a confirmation stores is what was shown.
enum : BYTE {
  kShippedWatermarksAsStored = 0,
  kShippedWatermarksImport = 1,   // a preset applied: those not yet imported come in
  kShippedWatermarksRestore = 2,  // the model's defaults: every shipped one back as shipped
  kShippedWatermarksStep = 0x03,  // the step's bits
  // Beside the step: the list's last load could not read the file of the
  // shipped watermarks (or the settings INI), so it shows [Watermark] as
  // stored; the step is then not stored (what a confirmation stores is what
  // the list showed) until a load shows it.
  kShippedWatermarksFileNotShown = 0x80,
  kShippedWatermarksSettingsNotShown = 0x40,
};
// Asks for `step` when a common user-data file is named; a restore asked
// for covers an import. True when the step asked for changed, or when it
// stays but its list could not be shown: the caller loads the list again.
bool RequestShippedWatermarks(SheetContext* context, BYTE step);
// A dialog's Cancel: the step as it was asked for when the dialog opened,
// the sheet's list loaded anew when that is another.
void PutBackShippedWatermarks(SheetContext* context, BYTE step);

// What a store of [Watermark] came to.
enum WatermarkStoreResult : int {
  kWatermarksStored = 0,        // stored, or nothing to store
  kWatermarksNotStored = 1,     // the settings INI could not be read or written, or its lock not had
  kShippedWatermarksUnread = 2, // the file of the shipped watermarks could not be read (or was not, when shown)
  // The record of imported watermarks could not be written after the
  // section was, and the section could not be put back either: the section
  // holds the store (it is what every reader takes), the list follows it,
  // and the step stays asked, so that a later store writes the record.
  kWatermarksPartlyStored = 3,
};
// What StoreShippedWatermarks wrote over, for a caller whose confirmation
// stores more after it and must take it back when that fails.
struct WatermarkStoreUndo {
  bool sectionWritten = false;
  std::vector<ProfileLine> section;  // [Watermark] as it was
  bool recordWritten = false;
  std::vector<ProfileLine> record;   // the record of imported entries as it was
};
// Stores the step asked for, under the caller's hold of the settings INI
// lock, in one rewrite of [Watermark]. A watermark it brings that another
// sheet's store made take another key than the list showed takes that key
// in the list, and the DEVMODE's watermark name follows it. With the step
// still asked, and nothing written, when it could not be stored; a step
// whose list could not be shown (kShippedWatermarks*NotShown) is not stored.
WatermarkStoreResult StoreShippedWatermarks(SheetContext* context, const SettingsIniLock& held,
                                            WatermarkStoreUndo* undo = nullptr);
// Writes back what a store wrote over, under the same hold of the lock;
// false (noted, NotePutBackFailed) when a write failed. The caller puts the
// sheet's list back.
bool UndoShippedWatermarkStore(const WatermarkStoreUndo& undo, const SettingsIniLock& held);
// Tells the user over `owner` why a store of [Watermark] stored nothing
// (ReportSettingsNotStored: the file of the shipped watermarks named when
// that was not read).
void ReportWatermarksNotStored(HWND owner, const SheetContext* context, WatermarkStoreResult result);

// Loads [Watermark] into the context's list (emptied first): the none entry
// first, then the job-information entry where the model asks for one and
// its module is absent, then the first 16 keys' entries. An entry whose
// value cannot be read, or whose key does not fit the DEVMODE, is left in
// the file unread. With a step asked for (RequestShippedWatermarks) the
// section is read as the step would leave it. 0, or 1 when memory runs out
// (the list holds what was read).
int LoadWatermarkList(SheetContext* context, bool modulePresent);
int LoadWatermarkList(SheetContext* context);
// Loads [Watermark] again as the step asked for shows it (LoadWatermarkList)
// and keeps over it what this sheet changed and has not stored: entries
// added (under a free key when the section now holds theirs, the DEVMODE's
// watermark name following), edits and deletions; a shipped watermark the
// restore of the model's defaults brings back takes the place of an edit
// or a deletion of it. 0, or 1 when memory runs out.
int ReloadWatermarkListKeepingChanges(SheetContext* context);
// Stores the step asked of the shipped watermarks and the list's changes
// together, in one rewrite of [Watermark] under one hold of the settings
// INI lock (the record of imported watermarks follows; when it cannot be
// written the section is put back): all of it or none. The list writes
// only what this sheet changed: entries added or edited here written,
// removed entries' keys deleted, keys the list never held left alone. An
// entry added in this sheet whose key another sheet has stored since takes
// a free key now, and so does a watermark the step brings whose key the
// step now finds taken (StoreShippedWatermarks); the DEVMODE's watermark
// name follows either. An entry this sheet left as it loaded it keeps the
// row the section holds now (another sheet's edit), and stays deleted,
// leaving the list, when another sheet deleted it meanwhile. With the list
// and the step as they were when nothing could be stored.
WatermarkStoreResult SaveWatermarkList(SheetContext* context);
void FreeWatermarkList(SheetContext* context);

// A new entry's key: "W%07lu" of the sum of the text's UTF-16 units, plus 1
// while the list (removed entries included) or the INI section has it.
std::u16string MakeWatermarkKey(SheetContext* context, LPCWSTR text);

// With a key: overwrites the list entry of that key unless nothing differs
// (0), or 0 for a key not in the list. Without one: appends the entry under
// a new key, written back into `entry`. 1 when the list changed; 0 also for
// an entry the INI row cannot carry (FormatWatermarkValue).
int AddOrUpdateWatermark(SheetContext* context, WatermarkEntry* entry);

// Visible entries in list order (the none entry is index 0).
int WatermarkCount(SheetContext* context);
bool GetWatermarkAt(SheetContext* context, int index, WatermarkEntry* out);
// Takes the entry of `key` out; false when there is none.
bool RemoveWatermark(SheetContext* context, LPCWSTR key);

// Fills the DEVMODE's watermark block from the entry at list index `index`
// (bit 0x1 of the flags: any entry but the none entry).
void ApplyWatermarkToDevmode(const WatermarkEntry& entry, int index, PrivateDevmode* devmode);

// The DEVMODE's watermark block as it stands: the flags, the chosen
// entry's key and fields, and the job-information flags.
struct WatermarkBlock {
  std::array<std::uint8_t, 0x248 - 0x0FC> group{};  // p252..p583
  std::int16_t jobInfoFlags = 0;                     // p1500
  static WatermarkBlock Of(const PrivateDevmode& devmode);
  void PutBack(PrivateDevmode* devmode) const;
  bool operator==(const WatermarkBlock&) const = default;
};
