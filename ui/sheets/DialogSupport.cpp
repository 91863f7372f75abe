#include "DialogSupport.h"

#include "SheetPages.h"
#include "platform/CommCtrl.h"

void MarkOwnerPageChanged(HWND dialog, const SheetContext* context) {
  HWND page = dialog ? GetParent(dialog) : nullptr;
  if (!page || !context || PageContext(page) != context) return;
  SendMessageW(GetParent(page), PSM_CHANGED, reinterpret_cast<WPARAM>(page), 0);
}
