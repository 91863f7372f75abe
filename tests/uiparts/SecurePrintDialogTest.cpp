// The secure-print dialog driven headless: OK and Cancel sequences against
// the DEVMODE (Cancel, also after a refused PIN, changes no byte), the
// masked PIN, names the row may not hold, and the job-type flags.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "ControlsTestSupport.h"
#include "SecurePrintDialog.h"
#include "platform/WinDialog.h"

namespace {

class SecurePrintDialog : public uiparts::ControlsTest {
 protected:
  void SetUp() override {
    ControlsTest::SetUp();
    m_context = std::make_unique<SheetContext>();
    m_context->DialogModule = m_dialogs;
    m_context->MayEdit = 1;
    m_context->CurrentDevmode = &m_context->EditedDevmode;
    m_context->CurrentPrivate = &m_context->EditedDevmode.Private;
    P().UDwJobType = 2;
    P().SecureJobFlags = kSecureJobNewRecord;
    platform::TakeMessageBoxCalls();
  }
  void TearDown() override {
    platform::ClearTemplateScripts();
    ControlsTest::TearDown();
  }
  PrivateDevmode& P() { return *m_context->CurrentPrivate; }
  // Run installs the script for the template and then runs the dialog on the fixture's context, so
  // the script sees the dialog's handle while it is open. The script must end the dialog with a
  // click, and Run returns the dialog's result.
  INT_PTR Run(std::function<void(HWND)> script, WORD templateId = kSecurePrintTemplate) {
    platform::SetTemplateScript(templateId, std::move(script));
    return RunSecurePrintDialog(m_parent, m_context.get(), templateId);
  }
  // The field is cleared first, then the text is typed one key at a time, so the dialog's input
  // filter sees every character. Text set with WM_SETTEXT would skip that filter.
  static void Type(HWND d, int id, const char16_t* text) {
    SetDlgItemTextW(d, id, u"");
    platform::TypeText(GetDlgItem(d, id), text);
  }
  static std::u16string Text(HWND d, int id) {
    WCHAR t[64] = {};
    GetDlgItemTextW(d, id, t, 64);
    return t;
  }
  std::unique_ptr<SheetContext> m_context;
};

TEST_F(SecurePrintDialog, OkAndCancelSequences) {
  const struct {
    const char* name;
    const char16_t* jobName;
    const char16_t* pin;
    bool askEveryTime;
    int okClicks;
    INT_PTR result;
    int messages;
  } cases[] = {
      {"name and PIN", u"Budget", u"0042", false, 1, IDOK, 0},
      {"no name", u"", u"1234", false, 1, IDCANCEL, 1},
      {"no name, asked every time", u"", u"1234", true, 1, IDOK, 0},
      {"short PIN", u"Budget", u"12", false, 1, IDCANCEL, 1},
      {"no PIN in a new record", u"Budget", u"", false, 2, IDCANCEL, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case shares the fixture's context, so the private part is rebuilt here and no state
    // leaks from the previous case.
    P() = PrivateDevmode{};
    P().UDwJobType = 2;
    P().SecureJobFlags = kSecureJobNewRecord | (c.askEveryTime ? kSecureJobAskEveryJob : 0);
    // This is a whole-devmode snapshot, compared byte for byte after a Cancel.
    const DriverDevmode before = m_context->EditedDevmode;
    const INT_PTR result = Run([&](HWND d) {
      Type(d, 1112, c.jobName);
      Type(d, 1121, c.pin);
      for (int i = 0; i < c.okClicks; ++i) platform::Click(GetDlgItem(d, IDOK));
      // A refused OK leaves the dialog open, so every case expecting IDCANCEL must still click
      // Cancel to end it.
      if (c.result == IDCANCEL) platform::Click(GetDlgItem(d, IDCANCEL));  // the dialog stayed open
    });
    EXPECT_EQ(result, c.result);
    // Each refused OK shows one message box. "No PIN in a new record" clicks OK twice and expects
    // two boxes.
    EXPECT_EQ(static_cast<int>(platform::TakeMessageBoxCalls().size()), c.messages);
    if (result == IDCANCEL) {
      // Nothing written, not even the name typed before the PIN was refused.
      EXPECT_EQ(std::memcmp(&before, &m_context->EditedDevmode, sizeof before), 0);
    } else {
      EXPECT_EQ(std::u16string(P().JobName), c.jobName);
      // The PIN is stored as the number its four digits spell: "0042" becomes 42.
      EXPECT_EQ(P().JobPin, std::stoi(std::string(c.pin, c.pin + 4)));
      // An accepted OK clears the new-record flag.
      EXPECT_EQ(P().SecureJobFlags & kSecureJobNewRecord, 0u);
    }
  }
}

TEST_F(SecurePrintDialog, StoredPinShowsPaddedAndMaskedAndStaysTheSame) {
  P().SecureJobFlags = kSecureJobPermanent;
  P().JobPin = 42;
  std::u16string(u"Q3").copy(P().JobName, 19);
  bool masked = false, keepChecked = false;
  EXPECT_EQ(Run([&](HWND d) {
              // The stored 42 comes back padded to four digits.
              EXPECT_EQ(Text(d, 1121), u"0042");
              masked = (GetWindowLongW(GetDlgItem(d, 1121), GWL_STYLE) & ES_PASSWORD) != 0;
              keepChecked = IsDlgButtonChecked(d, 2808) == 1;
              platform::Click(GetDlgItem(d, IDOK));
            }),
            IDOK);
  EXPECT_TRUE(masked);
  EXPECT_TRUE(keepChecked);
  EXPECT_EQ(P().JobPin, 42);
  // OK with the box still checked leaves the flags exactly as they were.
  EXPECT_EQ(P().SecureJobFlags, kSecureJobPermanent);
}

TEST_F(SecurePrintDialog, TypingFiltersAndPastedNamesAreRefused) {
  Run([&](HWND d) {
    Type(d, 1121, u"12a3");  // the letter beeps and is dropped
    EXPECT_EQ(Text(d, 1121), u"123");
    Type(d, 1121, u"12345");
    EXPECT_EQ(Text(d, 1121), u"1234");
    // The filter holds four digits by itself, also where the edit's own
    // limit would let a fifth through: a beep and the last accepted text.
    SendDlgItemMessageW(d, 1121, EM_LIMITTEXT, 8, 0);
    (void)platform::TakeBeepCount();
    // This is typed without clearing, so it would be a fifth digit after "1234".
    platform::TypeText(GetDlgItem(d, 1121), u"5");
    EXPECT_EQ(Text(d, 1121), u"1234");
    EXPECT_EQ(platform::TakeBeepCount(), 1);
    // The name filter drops the quote mark, so "a\"b" becomes "ab".
    Type(d, 1112, u"a\"b");
    EXPECT_EQ(Text(d, 1112), u"ab");
    // Pasted past the filter: OK refuses it and writes nothing.
    SendMessageW(GetDlgItem(d, 1112), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"x\"y"));
    platform::Click(GetDlgItem(d, IDOK));
    // The window still exists after OK, so OK refused the pasted name.
    EXPECT_TRUE(IsWindow(d));
    platform::Click(GetDlgItem(d, IDCANCEL));
  });
  // After Cancel the name is still empty and the new-record flag is still set.
  EXPECT_EQ(P().JobName[0], 0);
  EXPECT_NE(P().SecureJobFlags & kSecureJobNewRecord, 0u);
  // The name limit is sixteen characters: the 17-character name is refused and the 16-character
  // one accepted.
  EXPECT_FALSE(IsValidSecureJobName(u"seventeen chars!!"));
  EXPECT_TRUE(IsValidSecureJobName(u"sixteen chars ok"));
}

TEST_F(SecurePrintDialog, CheckBoxesReachTheFlagsOnlyAtOk) {
  const struct {
    int click;
    INT_PTR end;
    std::uint32_t flags;
  } cases[] = {{1113, IDOK, kSecureJobAskEveryJob}, {2808, IDOK, kSecureJobPermanent}, {1113, IDCANCEL, kSecureJobNewRecord}};
  for (const auto& c : cases) {
    // The flags are reset each round, since every case reuses the same context.
    P().SecureJobFlags = kSecureJobNewRecord;
    Run([&](HWND d) {
      Type(d, 1112, u"J");
      Type(d, 1121, u"9999");
      platform::Click(GetDlgItem(d, c.click));
      platform::Click(GetDlgItem(d, static_cast<int>(c.end)));
    });
    EXPECT_EQ(P().SecureJobFlags, c.flags) << c.click;
  }
  // The print-time template carries no check boxes; the flags stay as they are.
  P().SecureJobFlags = kSecureJobNewRecord | kSecureJobAskEveryJob;
  EXPECT_EQ(Run(
                [&](HWND d) {
                  // Control 1113 is absent from this template, so the flag it drives cannot
                  // change.
                  EXPECT_EQ(GetDlgItem(d, 1113), nullptr);
                  Type(d, 1121, u"0001");
                  platform::Click(GetDlgItem(d, IDOK));
                },
                kSecurePromptTemplate),
            IDOK);
  // OK clears new-record but keeps ask-every-job; the PIN "0001" is stored as 1.
  EXPECT_EQ(P().SecureJobFlags, kSecureJobAskEveryJob);
  EXPECT_EQ(P().JobPin, 1);
}

}  // namespace
