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
// shipped watermarks whatever the list holds (RestoreShippedWatermarks).
#pragma once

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

// Restore Defaults of the watermarks: every shipped watermark as shipped,
// first in [Watermark] in list order, whatever the record holds. One
// deleted comes back, one edited is reset; an entry of the user's own
// stays: counting up from the shipped id as the import chose keys, an entry
// with the shipped text is taken for the shipped one, one with another text
// is the user's and keeps it while the shipped one takes the first free
// key. The record then lists them all. True when done; false when a read
// or the write failed or the lock is not held.
bool RestoreShippedWatermarks(LPCWSTR importFile, const SettingsIniLock& held);

// The [Watermark] lines as ImportWatermarkList (`restore` false) or
// RestoreShippedWatermarks (true) would leave them now, the section as it
// is when they have nothing to do; nothing is written. What a sheet shows
// while the user has not yet confirmed the step. False, with `lines`
// empty, when a read failed.
bool PreviewShippedWatermarks(LPCWSTR importFile, bool restore, std::vector<ProfileLine>* lines);
