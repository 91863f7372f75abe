// Reading a list view's texts back, as the sheet tests check them.
#pragma once

#include <string>
#include <vector>

#include "platform/CommCtrl.h"
#include "platform/Win32.h"

namespace ktrvtest {

// The text of one cell (row `item`, column `column`), up to 255 characters.
inline std::u16string ListItemText(HWND list, int item, int column) {
  WCHAR text[256] = {};
  LVITEMW lv{};
  lv.iSubItem = column;
  lv.pszText = text;
  lv.cchTextMax = 256;
  SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&lv));
  return text;
}

// Each row's first `columns` cells joined by " | ".
inline std::vector<std::u16string> ListRowTexts(HWND list, int columns) {
  std::vector<std::u16string> rows;
  const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    std::u16string row;
    for (int column = 0; column < columns; ++column) row += (column ? u" | " : u"") + ListItemText(list, i, column);
    rows.push_back(row);
  }
  return rows;
}

}  // namespace ktrvtest
