// The custom size dialog's parameter as a caller outside the driver lays it
// out: four 16-bit words (width, length, feed direction, unit) and the
// sheet's context right after them, at offset 8 in either build.
#include <cstring>

#include "PaperDialogs.h"
#include "SetupSheetSupport.h"
#include "platform/UiHost.h"
#include "platform/WinDialog.h"

namespace {

class FreeSizeRecord : public setupsheet::SheetContextTest {};

TEST_F(FreeSizeRecord, TheDialogReadsAndFillsTheRecordByItsOffsets) {
  // Zeros beyond the record: a context looked for further on is none.
  alignas(8) unsigned char record[32] = {};
  const int16_t words[4] = {2100, 2970, 0, 0};
  std::memcpy(record, words, sizeof words);
  SheetContext* context = m_context;
  std::memcpy(record + 8, &context, sizeof context);
  platform::SetTemplateScript(1900, [](HWND d) {
    SetDlgItemTextW(d, 1911, u"150.0");
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(ResourceDialogBoxParam(m_context->DialogModule, 1900, m_parent, DialogDm_FreeSize,
                                   reinterpret_cast<LPARAM>(record)),
            1);
  int16_t back[4];
  std::memcpy(back, record, sizeof back);
  EXPECT_EQ(back[0], 1500);
  EXPECT_EQ(back[1], 2970);
  EXPECT_EQ(back[3], 0);
}

}  // namespace
