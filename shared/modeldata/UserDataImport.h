// The shipped user papers and watermarks of the common user-data file
// (InitDataFile3, KTRVUSER.INI) that become the user's in the settings INI.
//
// Each shipped entry is imported once. The settings INI's [Imported User
// Data] section lists, per kind, the shipped ids already imported; an entry
// on that list is the user's from then on: edited, deleted or left alone,
// no later import (a rebuild of a cache, a new data version, a re-install,
// another model's first use) touches it again. A shipped entry not on the
// list arrives under its own id or key, or under a free one when an entry
// of the user's holds it. An import writes its entries first and its list
// last, under the settings INI lock: one stopped part-way is finished by
// the next (an entry holding the shipped value under any key counts as
// imported, so none is written twice; a shipped id whose key is emptied is
// a deletion, never free), and one whose reads fail writes nothing.
// Restore Defaults of the watermarks is the one way back: it restores the
// shipped watermarks whatever the list holds (PlanShippedWatermarks).
#pragma once

#include <string>
#include <vector>

#include "SettingsIni.h"
#include "platform/Win32.h"

// The section and keys of the record of imported shipped entries.
inline constexpr const char16_t* kImportedSection = u"Imported User Data";
inline constexpr const char16_t* kImportedPapersKey = u"UserDefPaper";
inline constexpr const char16_t* kImportedWatermarksKey = u"Watermark";

// Whether either kind has a shipped entry the record lacks (or a read
// failed): a look without the lock, so that a load that has nothing to
// import takes no lock. An import under the lock decides again.
bool SharedUserDataPending(LPCWSTR importFile);

// The shipped papers of the import file's [UserDefPaper] (numDefine ids of
// its PaperEntry, each with a non-empty Paper<id>) not yet imported go into
// the settings INI's [UserDefPaper] in one rewrite: ahead of the user's in
// PaperEntry, numDefine the new count, UpdateNo raised. True when nothing
// is left to import (done now, before, or nothing shipped); false when a
// read or a write failed or the lock is not held (nothing is marked done).
bool ImportUserDefPapers(LPCWSTR importFile, const SettingsIniLock& held);

// The same for the shipped watermarks of [WatermarkList] (numDefine ids of
// WatermarkEntry, each with a non-empty WMK<id>): each not yet imported goes
// into [Watermark] under "W%07lu" of its id (counting up from the id to the
// first key free when the user holds that one), ahead of the section's
// other lines, in one rewrite.
bool ImportWatermarkList(LPCWSTR importFile, const SettingsIniLock& held);

// The shipped ids of one kind the settings INI has taken already. Without a
// record (a settings INI written before there was one) an id counts as
// taken when its key is there, as the user may have edited or deleted it.
struct ImportRecord {
  std::vector<ProfileLine> lines;  // of [Imported User Data]
  bool present = false;
  std::vector<DWORD> ids;
};

// What a step of the shipped watermarks would do to the settings INI as
// it is now, worked out without writing, so that a sheet can store it
// together with its own changes in one rewrite of [Watermark]: the
// section's lines after it, where each shipped watermark it brings stands,
// and the record it leaves (RecordShippedWatermarks). An import
// (`restore` false) brings those not yet imported, as ImportWatermarkList
// does. A restore (Restore Defaults of the watermarks) brings every
// shipped watermark back as shipped, first in list order, whatever the
// record holds: one deleted comes back, one edited is reset; an entry of
// the user's own stays: counting up from the shipped id as the import
// chose keys, an entry with the shipped text is taken for the shipped one,
// one with another text is the user's and keeps it while the shipped one
// takes the first free key. The record then lists them all.
struct ShippedWatermarkPlan {
  struct Placed {
    DWORD id;             // the shipped id
    std::u16string key;   // the [Watermark] key it stands under after the step
  };
  std::vector<ProfileLine> lines;  // [Watermark] after the step (as it is, when nothing is to do)
  std::vector<Placed> placed;      // the shipped watermarks the step writes or resets
  bool planned = false;            // false: nothing to do, no record to write
  ImportRecord record;             // the watermarks' record as read
  std::vector<DWORD> done;         // the shipped ids the record gains
};
enum class ShippedWatermarkRead {
  kPlanned,            // `lines` as the step leaves them
  kNothing,            // no import file, settings INI or shipped watermark: `lines` as the section is
  kImportFileUnread,   // the import file could not be read
  kSettingsUnread,     // the settings INI could not be read
};
// Call it under the settings INI lock when the plan is to be written.
ShippedWatermarkRead PlanShippedWatermarks(LPCWSTR importFile, bool restore, ShippedWatermarkPlan* plan);
// Writes the record of a plan whose [Watermark] lines were written (no
// write when it does not change). False when the write failed or the lock
// is not held.
bool RecordShippedWatermarks(const ShippedWatermarkPlan& plan, const SettingsIniLock& held);
