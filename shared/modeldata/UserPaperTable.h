// The user-defined paper sizes of the settings INI ([UserDefPaper]), kept
// per process in one movable global block.
//
// INI format:  numDefine=<n>   PaperEntry=277,278,   Paper277=A5W,1480,2100,1,0
//              UpdateNo=<counter raised by every writer>
// Paper ids 277 and up are user papers; 276 is the table's floor (the
// "highest id" of an empty table) and is never handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CustomSizeLimits.h"
#include "platform/Win32.h"

constexpr int kUserPaperFloorId = 276;
constexpr int kFirstUserPaperId = 277;
// New ids count up to this one, then wrap back to the lowest free id.
// NOTE: the wrap never goes past it either: from 577 up the ids are the
// models' own papers.
constexpr int kLastFreshUserPaperId = 532;
// numDefine is clamped to this many papers (what a 2,047-character
// PaperEntry list of three-digit ids can hold).
constexpr int kMaxUserPapers = 512;

inline bool IsUserPaperId(int id) { return id >= kFirstUserPaperId; }

#pragma pack(push, 2)
struct UserPaperEntry {
  std::int16_t id;
  char16_t name[40];  // at most 39 characters
  std::int16_t width;   // 0.1 mm
  std::int16_t length;  // 0.1 mm
  std::int16_t envelope;  // nonzero: an envelope-class paper
  std::int16_t unit;      // 1: shown in inches
};
struct UserPaperTableHeader {
  std::int16_t highestId;  // never below 276
  std::int16_t count;
  std::int16_t updateNo;
};
#pragma pack(pop)
static_assert(sizeof(UserPaperEntry) == 90 && sizeof(UserPaperTableHeader) == 6);
static_assert(offsetof(UserPaperEntry, name) == 2 && offsetof(UserPaperEntry, width) == 82);
static_assert(offsetof(UserPaperEntry, envelope) == 86 && offsetof(UserPaperEntry, unit) == 88);

// Key of one paper in [UserDefPaper]: string 2107 ("Paper%d") with the id in
// place of its "%d".
std::u16string UserPaperKey(int id);

// Builds the process's table from the settings INI (start-up).
void LoadUserPaperTable();
// Under DriverLock: flushes the settings INI's profile cache and rebuilds
// the table when the INI's UpdateNo differs from the table's.
void ReloadUserPaperTable();
// Frees the table (detach).
void FreeUserPaperTable();

// The one rule for the id of a new user paper, wherever one is given (the
// user-paper dialog's commit, the installer, the process's table): the first
// free id above `highest` (the highest id in use, 276 when none is) while
// that is at most 532, else the lowest free id from 277 up. `free` says
// whether an id is free (no paper listed under it, none stored under its
// key); `deleted`, when given, whether a free id is a deleted paper's (its
// key kept, emptied): such an id is taken only when no other is free. 0
// when every id up to 532 is taken.
int ChooseNewUserPaperId(int highest, const std::function<bool(int id)>& free,
                         const std::function<bool(int id)>& deleted = nullptr);
// The `deleted` test over [UserDefPaper] as a caller read it (`lines`, kept
// alive while the test is used): a free id whose key the section still
// holds is a deleted paper's, its key emptied.
struct ProfileLine;
std::function<bool(int id)> DeletedUserPaperIn(const std::vector<ProfileLine>& lines);

// ChooseNewUserPaperId over the process's table. -1 when no id is free or
// there is no table.
int AllocateUserPaperId();

// The size (0.1 mm) the settings INI holds now for one user paper, read
// without the process's table (the graphics DLL keeps none). False when the
// INI does not list the paper.
bool ReadUserPaperSize(int paperId, std::int16_t* width, std::int16_t* length);

// Query modes (low byte) and filter bits.
enum UserPaperQuery : int {
  kUpqCount = 1,             // out: i16 row count; answer: first id
  kUpqIds = 2,               // i16 id
  kUpqListText = 3,          // 64-unit text "name w x lmm" / "... in"
  kUpqIdAndText = 4,         // i16 id, then the text
  kUpqSize = 5,              // i16 width, i16 length
  kUpqIdAndSize = 6,         // i16 id, width, length
  kUpqRow = 7,               // the 90-byte row
  kUpqIdAndRow = 8,          // i16 id, then the row
  kUpqEnvelope = 9,          // i16 envelope number
  kUpqIdAndEnvelope = 10,    // i16 id, i16 envelope number
  kUpqHighestId = 11,        // answer: highest id in use
  kUpqSize32 = 12,           // i32 width, i32 length
  kUpqIdAndSize32 = 13,      // i32 id, width, length
  kUpqName = 14,             // name cut to 12 characters in a 16-unit slot
  kUpqFilteredCount = 15,    // out: i16 rows passing the filter; answer: first such id
  kUpqUnit = 16,             // i16 unit flag; the output does not advance
  kUpqAllPapers = 0x100,     // take every paper
  kUpqOutsideLimits = 0x200, // take only papers outside the limits
};

constexpr int kUserPaperTextUnits = 64;

// The one query of the table. `limits` decide which papers lie within the
// model's custom-size limits. With a paper id only that row is taken and the
// answer is the next row's id (0 after the last), with bit 15 set when the
// paper lies outside the limits; without one, all rows are taken and the
// answer is the row count. -1 without a table or for an unknown id. Output
// never goes beyond `outBytes` (null `out`: nothing is written).
LONG QueryUserPaperTable(const CustomSizeLimits& limits, int mode, void* out, std::size_t outBytes, int paperId);
