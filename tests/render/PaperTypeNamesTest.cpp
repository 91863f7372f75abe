// A paper type chosen as the source is named to the printer by the
// graphics DLL (the job's media name record); the sheets, the capability
// answers and the commands name it by the language module's text of the
// same id. The two must be the same name for each of the nine.
#include <gtest/gtest.h>

#include <string>

#include "BuiltInTables.h"
#include "InstalledDriverTest.h"
#include "PjlStream.h"
#include "platform/WinString.h"

namespace {

class PaperTypeNames : public ktrvtest::InstalledDriverTest {};

TEST_F(PaperTypeNames, TheLanguageModuleNamesEachTypeAsThePrinterIsTold) {
  for (int row = 0; row < kPaperTypeTableRows; ++row) {
    const int id = kFirstPaperTypeId + row;
    SCOPED_TRACE(id);
    PDEV pdev{};
    PageStreamSettings s{};
    MapTrayAndMedia(id, 0, &pdev, &s);
    ASSERT_NE(s.displayName, nullptr);
    const std::u16string shown = DriverText(static_cast<UINT>(kFirstPaperTypeNameId + row));
    EXPECT_FALSE(shown.empty());
    EXPECT_EQ(platform::Utf16ToUtf8(shown), s.displayName);
  }
}

}  // namespace
