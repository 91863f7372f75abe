// Texts the Setup page's dialogs show: a paper's name by its id.
#pragma once

#include <string>

#include "PrinterQueries.h"
#include "SheetContext.h"
#include "UserPaperTable.h"

// The display name of a model paper (custom sizes with the DEVMODE's size
// and unit), or of a user paper: its list text ("name w x l mm"), or its
// bare name with `bareUserName`; empty for an unknown id.
inline std::u16string PaperNameOf(const SheetContext* c, int id, bool bareUserName) {
  const PrivateDevmode& p = *c->CurrentPrivate;
  WCHAR name[128] = {};
  const int index = FindModelPaperIndex(&c->PrinterInfoCopy, id);
  if (index >= 0) {
    GetPaperDisplayName(&c->PrinterInfoCopy, index, name, sizeof name, p.CustomPaperWidth, p.CustomPaperLength,
                        p.UDDispType);
  } else if (id >= 276 && bareUserName) {
    UserPaperEntry row{};
    if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqRow, &row, sizeof row, id) != -1)
      CopyWideBounded(name, row.name, sizeof row.name / sizeof row.name[0]);
  } else if (id >= 276) {
    WCHAR text[kUserPaperTextUnits] = {};
    if (QueryUserPaperTable(&c->PrinterInfoCopy, kUpqListText, text, sizeof text, id) != -1)
      CopyWideBounded(name, text, 128);
  }
  return name;
}
