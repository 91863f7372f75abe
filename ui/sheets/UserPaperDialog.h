// The user-defined paper dialog (template 2000): named papers added,
// modified and deleted, handed back in three result lists that the Paper
// Feed Options dialog commits to the settings INI ([UserDefPaper]) and the
// process's user-paper table (CommitUserPaperEdits).
#pragma once

#include <vector>

#include "SheetContext.h"
#include "UserPaperTable.h"

inline constexpr WORD kUserPaperTemplate = 2000;
inline constexpr int kMaxListedUserPapers = 32;

// The dialog's results, kept for the process until committed or dropped.
struct UserPaperEdits {
  std::vector<UserPaperEntry> edited;  // added (negative temporary ids) or modified rows
  std::vector<int> deleted;            // ids of table papers deleted
  std::vector<int> order;              // the list's ids at OK
  bool haveOrder = false;
  bool committed = false;              // stored by the dialog's OK: a second commit stores nothing again
};
UserPaperEdits& CurrentUserPaperEdits();
void DropUserPaperEdits();

// Operation 1 stores the entry over the row with its id or appends it (its
// id), 2 appends it under a new temporary id (that id), 3 frees its row (0).
int UpdateUserPaperEdits(int operation, UserPaperEntry* entry);
// 0 with the row copied, -1 when no row has that id.
int FindUserPaperEdit(UserPaperEntry* out, int id);

// Field flags: 0x1 name, 0x2 width, 0x4 length, 0x400 no length-against-
// width rule. 0 valid, 1 name refused, 2 width, 3 length, 4 length shorter
// than width (each after its message box).
int ValidateUserPaper(HWND dialog, UserPaperEntry* entry, int fields, const SheetContext* context);

// Writes the committed list to the settings INI and reloads the process's
// table. The list, its count, UpdateNo and the new papers' ids are taken
// from the file as it is and written in one rewrite, all under the
// settings INI lock, and only what the dialog changed is written: every
// paper it did not show or touch stays as the file holds it (beyond its 32
// rows, hidden by the model's limits, added by another sheet meanwhile), a
// paper another sheet deleted meanwhile stays deleted, and a new paper never
// takes an id deleted in the same commit; a paper modified back to what the
// table holds is not written, and an OK that changed no paper writes
// nothing (true). False when there was nothing to commit or nothing could
// be stored (the file could not be read or written, or no id was left for
// a new paper). Names are stored only without commas (the value is
// comma-separated). The dialog's OK commits; edits it committed are not
// committed again (true).
bool CommitUserPaperEdits();

// Runs the dialog over `owner` (the Paper Feed Options dialog's and the
// Device Options page's User Papers button) and brings the edited DEVMODE's
// user paper up to date: its size and class from the new table; deleted,
// it keeps its id and size. Its OK commits the list before the dialog
// ends: one that cannot be stored is said over the dialog, which stays
// open. True when a list was committed.
bool RunUserPaperDialog(HWND owner, SheetContext* c);

KTRV_EXPORT INT_PTR DialogDm_UdefPaper(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
