// The machine-wide settings INI (KTRV.INI under the common application-data
// folder) and the INI names the interface DLL keeps in its string table.
#pragma once

#include <string>
#include <vector>

#include "platform/Win32.h"

// String ids of the interface DLL's own string table.
enum SettingsStringId : UINT {
  kStrWatermarkSection = 2038,    // "Watermark"
  kStrFontSubstSection = 2041,    // "TrueType Substitutions"
  kStrFontSubstHeisei = 2042,     // "TrueType Substitutions Heisei"
  kStrFontSubstQX = 2043,         // "TrueType Substitutions QX"
  kStrSettingsIniName = 2102,     // "KTRV.INI"
  kStrUserDefPaperSection = 2103, // "UserDefPaper"
  kStrNumDefineKey = 2105,        // "numDefine"
  kStrPaperEntryKey = 2106,       // "PaperEntry"
  kStrPaperKeyFormat = 2107,      // "Paper%d"
  kStrUpdateNoKey = 2112,         // "UpdateNo"
  kStrProductCaption = 2115,      // "ZEV STRATAFAX Color"
};

// Full path of the settings INI; empty until start-up built it.
extern WCHAR SettingsIniPath[MAX_PATH];
// Product caption (string 2115), at most 31 characters.
extern WCHAR ProductCaption[32];

// Builds SettingsIniPath: the common application-data folder, then
// "\Pelmark\Drv\KTRV\" and the file name of string 2102. Returns false (and
// leaves the path empty) when the whole path would exceed 259 characters.
bool BuildSettingsIniPath();

// Held around every read-modify-write of the settings INI: a list with its
// count and update number, a section merged, a new id or key chosen. The INI
// is the machine's, and sheets and jobs in other processes change it too;
// each single write is whole, but a value read before it is not covered.
// Taken before DriverLock where both are held.
class SettingsIniLock {
 public:
  SettingsIniLock();
  ~SettingsIniLock();
  SettingsIniLock(const SettingsIniLock&) = delete;
  SettingsIniLock& operator=(const SettingsIniLock&) = delete;
  // False when the lock could not be had (the last error says why): the
  // step must then write nothing.
  bool Held() const { return m_held; }

 private:
  HANDLE m_mutex = nullptr;
  bool m_held = false;
};

// Whether the last SettingsIniLock of the calling thread could not be had,
// and then the file behind the lock (empty when the platform names none),
// so that whoever reports the step that failed can name it. Noted per
// thread by the lock itself, so that every step that stores something
// reports it alike; a lock had since forgets it, and so does taking it.
bool TakeSettingsIniLockFailure(std::u16string* lockFile);

// What kept the calling thread's last store from being done, noted where it
// happened (the first fault of a store counts; taking a SettingsIniLock
// starts a store afresh), so that whoever tells the user names the true
// cause rather than one guessed from a result.
enum class StoreFaultNote {
  kNone,
  kSettingsNotRead,       // the settings INI could not be read (ReadProfileSection)
  kSettingsNotOpened,     // it could not be opened for writing (access denied, held by another)
  kSettingsNotWritten,    // it could not be written (a full disk, a write fault)
  kLockNotOpened,         // the lock's file could not be opened or made
  kLockNotTaken,          // the lock's file opened, but the lock could not be taken
  kPrinterDataNotWritten, // the printer's data (the installed options) could not be stored
};
void NoteStoreFault(StoreFaultNote fault);
// The note, taken (the next store starts without one); `lockFile` gets the
// lock's file for the two lock faults.
StoreFaultNote TakeStoreFault(std::u16string* lockFile = nullptr);
// A store whose fault was noted put back what it had written before the
// fault, and that put-back failed as well: the files keep part of the
// store. Noted with where it stays (kSettingsNotWritten with the file, the
// settings INI when none is named, or kPrinterDataNotWritten); the first
// one counts until it is taken.
void NotePutBackFailed(StoreFaultNote where, std::u16string_view file = {});
StoreFaultNote TakePutBackFailure(std::u16string* file = nullptr);

// One "key=value" line of an INI section (the key as spelt in the file, the
// value with its quotes).
struct ProfileLine {
  std::u16string key;
  std::u16string value;
};

// Every line of the section in file order (none for a file or section that
// is missing); the whole section, however long. False, with `lines` empty,
// when the read failed for a cause of its own (ProfileReadError): what it
// gave is nothing to write back from.
bool ReadProfileSection(LPCWSTR section, LPCWSTR file, std::vector<ProfileLine>* lines);
// Replaces the section's lines with `lines` in one rewrite of the file
// (a reader sees all of them or none); an empty list deletes the section.
// False, with the file as it was, when it cannot be written.
bool WriteProfileSection(LPCWSTR section, const std::vector<ProfileLine>& lines, LPCWSTR file);
// The line of `key` (compared without regard to case), or null.
const ProfileLine* FindProfileLine(const std::vector<ProfileLine>& lines, std::u16string_view key);
// Gives the line of `key` the value, or adds the line at the end.
void SetProfileLine(std::vector<ProfileLine>& lines, std::u16string_view key, std::u16string_view value);
// Takes the lines of `key` out.
void RemoveProfileLine(std::vector<ProfileLine>& lines, std::u16string_view key);

// A string of the driver module's own table, or `fallback` when the module
// has none under that id. Never used as a format. The INI names above are
// taken from the module once, when it is set (SetDriverModule), so that
// asking for them never calls the loader: they may be asked for while
// DriverLock is held.
std::u16string LoadDriverString(UINT id, const char16_t* fallback);
