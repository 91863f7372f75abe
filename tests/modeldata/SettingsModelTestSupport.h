// The sample models loaded for the printer-information queries, the default
// DEVMODE and the merge, with helpers to build sources.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "DefaultDevmode.h"
#include "DevmodeInvariants.h"
#include "ModelDataTestSupport.h"
#include "PrinterQueries.h"
#include "UserPaperTable.h"

class SampleModels : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    ResetDisplayNames();
  }
  void TearDown() override {
    FreeUserPaperTable();
    ResetDisplayNames();
    InstalledModelData::TearDown();
  }

  // The model loaded and its PrinterInfo (as the driver hands it out).
  PrinterInfo* Info(LPCWSTR model = kModel) {
    EXPECT_EQ(LoadModelData(model, nullptr, FALSE), 0);
    PrinterInfo* info = GetPrinterInfo(model);
    EXPECT_NE(info, nullptr);
    return info;
  }
  ModelRecord* Record(LPCWSTR model = kModel) {
    Info(model);
    return FindModelRecord(model);
  }
  DriverDevmode Default(LPCWSTR model = kModel) {
    DriverDevmode dm;
    EXPECT_EQ(BuildDefaultDevmode(&dm, Info(model), u"Sample Printer", model), 1);
    return dm;
  }
  // A settings INI holding these user papers, and the table read from it.
  void UserPapers(const std::string& section) {
    WriteSettingsIni("[UserDefPaper]\r\n" + section);
    LoadUserPaperTable();
  }
};

// A DEVMODE of another driver: the public part only, of the given size.
inline std::unique_ptr<BYTE[]> ForeignDevmode(WORD publicSize, WORD driverExtra = 0) {
  std::size_t bytes = std::size_t{publicSize} + driverExtra;
  auto block = std::make_unique<BYTE[]>(std::max<std::size_t>(bytes, sizeof(DEVMODEW)));
  std::memset(block.get(), 0, std::max<std::size_t>(bytes, sizeof(DEVMODEW)));
  auto* dm = reinterpret_cast<DEVMODEW*>(block.get());
  dm->dmSpecVersion = publicSize == 188 ? 0x320 : publicSize == 212 ? 0x400 : 0x401;
  dm->dmDriverVersion = 0x0123;
  dm->dmSize = publicSize;
  dm->dmDriverExtra = driverExtra;
  return block;
}

// Merges `source` (given its real size) into a fresh default of `model`.
inline void ExpectValidMerge(const DriverDevmode& merged) {
  std::string why;
  EXPECT_TRUE(DevmodeInvariantsHold(merged, &why)) << why;
}
