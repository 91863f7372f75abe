// The overlay dialogs: the definition checks, the job's four slots, the
// overlay dialog driven by script (add, remove, switch, Cancel leaving the
// DEVMODE bytes as they were, the test print without printer device
// contexts) and the definition dialog (add, modify, delete, saved on OK).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "IniSectionStore.h"
#include "OverlayDialogs.h"
#include "ResourceLoader.h"
#include "SetupSheetSupport.h"

namespace {

using setupsheet::Narrow;

TEST(OverlayChecks, FormNumbers) {
  const struct {
    const char16_t* text;
    UINT error;
    const char16_t* canonical;
  } cases[] = {
      {u"1 2,3", 0, u"1,2,3"},   {u" 7 ", 0, u"7"},       {u"0,32767", 0, u"0,32767"},
      {u"007", 0, u"7"},         {u"", 8704, u""},        {u"1;2", 8705, u""},
      {u"1-2", 8705, u""},       {u"32768", 8706, u""},   {u"99999999999999", 8706, u""},
      {u"1,2,3,4", 8707, u""},   {u",", 8708, u""},       {u" , ,", 8708, u""},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(Narrow(t.text));
    WCHAR canonical[32] = {u'x'};
    EXPECT_EQ(CheckOverlayForms(t.text, canonical), t.error);
    EXPECT_EQ(std::u16string(canonical), t.canonical);
  }
}

TEST(OverlayChecks, FieldsInTheDialogsOrder) {
  const struct {
    const char16_t *name, *forms, *pages;
    int choice;
    UINT caption, text;
    const char16_t *canonicalForms, *canonicalPages;
  } cases[] = {
      {u"Letter", u"1 2 3", u"5,3-1", 4, 0, 0, u"1,2,3", u"1-3,5"},
      {u"Letter", u"4", u"", 2, 0, 0, u"4", u""},
      {u"", u"x", u"x", 4, 8700, 8701, nullptr, nullptr},
      {u"A!B", u"1", u"", 0, 8700, 8702, nullptr, nullptr},
      {u"Letter", u"", u"", 0, 8703, 8704, nullptr, nullptr},
      {u"Letter", u"1,2,3,4", u"", 0, 8703, 8707, nullptr, nullptr},
      {u"Letter", u"1", u"1-x", 4, 8709, 8710, nullptr, nullptr},
      {u"Letter", u"1", u"1000", 4, 8709, 8711, nullptr, nullptr},
      {u"Letter", u"1", u"", 4, 8709, 8712, nullptr, nullptr},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(Narrow(t.name) + " / " + Narrow(t.forms) + " / " + Narrow(t.pages));
    OverlayDefinition d{};
    std::u16string(t.name).copy(d.Name, 63);
    std::u16string(t.forms).copy(d.Forms, 31);
    std::u16string(t.pages).copy(d.Pages, 255);
    d.PageChoice = t.choice;
    const OverlayFieldError e = CheckOverlayFields(&d);
    EXPECT_EQ(e.caption, t.caption);
    EXPECT_EQ(e.text, t.text);
    if (t.text == 0) {
      EXPECT_EQ(std::u16string(d.Forms), t.canonicalForms);
      EXPECT_EQ(std::u16string(d.Pages), t.canonicalPages);
    }
  }
}

TEST(OverlayChecks, JobSlots) {
  PrivateDevmode p{};
  const std::uint32_t three[] = {1, 2, 4};
  ASSERT_TRUE(AddJobOverlays(p, three, 3));
  RemoveJobOverlay(p, 2);  // the second of three: the third moves up
  EXPECT_EQ(std::vector<std::uint32_t>(p.OverlayIds, p.OverlayIds + 4), (std::vector<std::uint32_t>{1, 4, 0, 0}));
  const std::uint32_t more[] = {4, 8, 16, 16};  // 4 is in the job already, 16 twice
  ASSERT_TRUE(AddJobOverlays(p, more, 4));
  EXPECT_EQ(std::vector<std::uint32_t>(p.OverlayIds, p.OverlayIds + 4), (std::vector<std::uint32_t>{1, 4, 8, 16}));
  const std::uint32_t fifth[] = {32};
  EXPECT_FALSE(AddJobOverlays(p, fifth, 1));
  EXPECT_EQ(p.OverlayIds[3], 16u);
  EXPECT_EQ(JobOverlayCount(p), 4);
}

class OverlayDialogs : public setupsheet::SheetContextTest {
 protected:
  void SetUp() override {
    SheetContextTest::SetUp();
    KTRV_WRITE_INI(SettingsIniPath, "[Defined Overlay]\n1=Letterhead!1!0!\n2=Invoice!2,3!1!\n4=Form C!7!4!2-4\n"
                                    "8=Form D!8!2!\n16=Form E!9!3!\n");
    ASSERT_EQ(LoadOverlayDefinitions(m_context), 0);
    (void)platform::TakeMessageBoxCalls();
  }
  INT_PTR Run(std::function<void(HWND)> script, std::function<void(HWND)> definitions = nullptr) {
    platform::SetTemplateScript(kOverlayTemplate, std::move(script));
    if (definitions) platform::SetTemplateScript(kOverlayDefinitionTemplate, std::move(definitions));
    return RunOverlayDialog(m_parent, m_context);
  }
  // The DEVMODE after the dialog was opened once and closed with OK: the
  // saved-set list (as on every page that has it) records the sets' count.
  std::vector<unsigned char> BytesAfterAFirstOpening() {
    Run([](HWND d) { platform::Click(GetDlgItem(d, IDOK)); });
    return Bytes();
  }
  std::u16string Text(UINT id) const {
    WCHAR text[512] = {};
    LoadResourceString(m_context->StringModule, id, text, 512);
    return text;
  }
  std::vector<std::uint32_t> Slots() { return {Private().OverlayIds, Private().OverlayIds + 4}; }
  static std::u16string IniValue(const std::u16string& key) {
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
    for (const IniLine& l : ReadIniSection(u"Defined Overlay", SettingsIniPath))
      if (l.key == key) return l.value;
    return u"<none>";
  }
  static void Type(HWND dialog, int id, const char16_t* text) {
    SetDlgItemTextW(dialog, id, u"");
    platform::TypeText(GetDlgItem(dialog, id), text);
  }
};

TEST_F(OverlayDialogs, AddRemoveAndSwitchAreKeptOnOk) {
  std::vector<std::u16string> jobRows, definedRows;
  const INT_PTR result = Run([&](HWND d) {
    definedRows = setupsheet::ListRows(GetDlgItem(d, 1321));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1313)));  // nothing chosen yet
    platform::ChooseItem(GetDlgItem(d, 1321), 0);
    platform::ChooseItem(GetDlgItem(d, 1321), 1, true);
    platform::ChooseItem(GetDlgItem(d, 1321), 2, true);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1313)));
    platform::Click(GetDlgItem(d, 1313));
    platform::ChooseItem(GetDlgItem(d, 1312), 1);  // Invoice leaves the job
    platform::Click(GetDlgItem(d, 1314));
    platform::Click(GetDlgItem(d, 1310));
    jobRows = setupsheet::ListRows(GetDlgItem(d, 1312));
    platform::Click(GetDlgItem(d, IDOK));
  });
  EXPECT_EQ(result, IDOK);
  ASSERT_EQ(definedRows.size(), 5u);
  EXPECT_EQ(Narrow(definedRows[0]), "Letterhead | All pages | ");
  EXPECT_EQ(Narrow(definedRows[2]), "Form C | 2-4 | ");
  ASSERT_EQ(jobRows.size(), 2u);
  EXPECT_EQ(Narrow(jobRows[1]), "Form C | 2-4 | ");
  EXPECT_EQ(Slots(), (std::vector<std::uint32_t>{1, 4, 0, 0}));
  EXPECT_EQ(Private().SavedSettingMark, 1);
}

// Cancel puts back every byte the dialog touched: job slots, the switch,
// Restore All Defaults and the model's switch default.
TEST_F(OverlayDialogs, CancelLeavesTheDevmodeBytesUnchanged) {
  const std::uint32_t two[] = {2, 8};
  ASSERT_TRUE(AddJobOverlays(Private(), two, 2));
  const std::vector<unsigned char> before = Bytes();
  const std::vector<std::function<void(HWND)>> edits = {
      [](HWND d) {
        platform::ChooseItem(GetDlgItem(d, 1321), 0);
        platform::Click(GetDlgItem(d, 1313));
      },
      [](HWND d) {
        platform::ChooseItem(GetDlgItem(d, 1312), 0);
        platform::Click(GetDlgItem(d, 1314));
      },
      [](HWND d) { platform::Click(GetDlgItem(d, 1310)); },
      [](HWND d) { platform::Click(GetDlgItem(d, 21)); },
      [](HWND d) {
        platform::Click(GetDlgItem(d, 1310));
        platform::Click(GetDlgItem(d, 20));
      },
  };
  for (std::size_t i = 0; i < edits.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(Run([&](HWND d) {
                edits[i](d);
                platform::Click(GetDlgItem(d, IDCANCEL));
              }),
              IDCANCEL);
    EXPECT_EQ(Bytes(), before);
  }
}

TEST_F(OverlayDialogs, AFifthOverlayIsRefusedAndChangesNothing) {
  const std::uint32_t four[] = {1, 2, 4, 8};
  ASSERT_TRUE(AddJobOverlays(Private(), four, 4));
  const std::vector<unsigned char> before = BytesAfterAFirstOpening();
  Run([](HWND d) {
    platform::ChooseItem(GetDlgItem(d, 1321), 4);  // Form E
    platform::Click(GetDlgItem(d, 1313));
    platform::Click(GetDlgItem(d, IDOK));
  });
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(8713));
  EXPECT_EQ(boxes[0].caption, Text(3801));
  EXPECT_EQ(Bytes(), before);
}

// Without printer device contexts the test print reports failure without a
// box and leaves the DEVMODE as it was; any selection but one is refused.
TEST_F(OverlayDialogs, TestPrintNeedsOneDefinitionAndIsNotAvailableHere) {
  const std::vector<unsigned char> before = BytesAfterAFirstOpening();
  Run([](HWND d) {
    platform::ChooseItem(GetDlgItem(d, 1321), 0);
    platform::ChooseItem(GetDlgItem(d, 1321), 1, true);
    platform::Click(GetDlgItem(d, 1323));
    platform::ChooseItem(GetDlgItem(d, 1321), 1);
    platform::Click(GetDlgItem(d, 1323));
    platform::Click(GetDlgItem(d, IDOK));
  });
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, Text(8716));
  EXPECT_EQ(Bytes(), before);
  SetLastError(0);
  EXPECT_EQ(PrintOverlayTest(m_context, 1), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

// Define: a new definition with canonical fields takes the lowest free
// bit (the one a deleted definition left), a refused name keeps the dialog
// open, and OK writes the section.
TEST_F(OverlayDialogs, DefinitionsAreAddedModifiedAndDeletedAndSavedOnOk) {
  const std::uint32_t used[] = {4};
  ASSERT_TRUE(AddJobOverlays(Private(), used, 1));
  std::vector<std::u16string> rows;
  Run(
      [](HWND d) {
        platform::Click(GetDlgItem(d, 1322));
        platform::Click(GetDlgItem(d, IDOK));
      },
      [&](HWND d) {
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1413)));
        EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, 1414)));
        // Form C is in the job: No keeps it, Yes deletes it and its slot.
        platform::ChooseItem(GetDlgItem(d, 1411), 2);
        platform::QueueMessageBoxAnswer(IDNO);
        platform::Click(GetDlgItem(d, 1413));
        EXPECT_EQ(setupsheet::ListRows(GetDlgItem(d, 1411)).size(), 5u);
        platform::QueueMessageBoxAnswer(IDYES);
        platform::Click(GetDlgItem(d, 1413));
        EXPECT_EQ(setupsheet::ListRows(GetDlgItem(d, 1411)).size(), 4u);
        Type(d, 1421, u"Bad!Name");
        Type(d, 1423, u"5");
        platform::Click(GetDlgItem(d, 1412));
        Type(d, 1421, u"Statement");
        Type(d, 1423, u"3 1,2");
        Type(d, 1427, u"9,7-8");  // custom pages choose choice 4
        platform::Click(GetDlgItem(d, 1412));
        // Modify Invoice's name: pending edits are asked about at OK.
        platform::ChooseItem(GetDlgItem(d, 1411), 1);
        Type(d, 1421, u"Invoice 2");
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, 1414)));
        platform::QueueMessageBoxAnswer(IDYES);
        rows = setupsheet::ListRows(GetDlgItem(d, 1411));
        platform::Click(GetDlgItem(d, IDOK));
      });
  const auto boxes = platform::TakeMessageBoxCalls();
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_EQ(boxes[0].text, Text(8715));
  EXPECT_EQ(boxes[2].text, Text(8702));
  EXPECT_EQ(boxes[2].caption, Text(8700));
  EXPECT_EQ(boxes[3].text, Text(4313));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Narrow(rows[4]), "Statement | 7-9 | ");
  EXPECT_EQ(Slots(), (std::vector<std::uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(IniValue(u"4"), u"Statement!3,1,2!4!7-9");
  EXPECT_EQ(IniValue(u"2"), u"Invoice 2!2,3!1!");
  EXPECT_EQ(IniValue(u"1"), u"Letterhead!1!0!");
  EXPECT_EQ(OverlayDefinitionCount(m_context), 5);
}

// The definitions are saved when their dialog closes, so a Cancel of the
// overlay dialog afterwards must not bring back the slot of a definition
// deleted there.
TEST_F(OverlayDialogs, CancelDoesNotBringBackADeletedDefinitionsSlot) {
  const std::uint32_t used[] = {2, 4};
  ASSERT_TRUE(AddJobOverlays(Private(), used, 2));
  Run(
      [](HWND d) {
        platform::Click(GetDlgItem(d, 1322));
        platform::Click(GetDlgItem(d, IDCANCEL));
      },
      [](HWND d) {
        platform::ChooseItem(GetDlgItem(d, 1411), 1);  // Invoice, id 2
        platform::QueueMessageBoxAnswer(IDYES);
        platform::Click(GetDlgItem(d, 1413));
        platform::Click(GetDlgItem(d, IDOK));
      });
  EXPECT_EQ(Slots(), (std::vector<std::uint32_t>{4, 0, 0, 0}));
  EXPECT_EQ(IniValue(u"2"), u"<none>");
}

}  // namespace
