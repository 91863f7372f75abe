// A model's INI files decide which model it is: a file that stands where the
// index file names one but is no INI file fails the model's load, naming the
// file, rather than let built-in defaults stand in for the model; a missing
// file, section or key keeps the built-in defaults.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "DataFileCheck.h"
#include "ModelDataTestSupport.h"

namespace {

class ModelFiles : public InstalledModelData {
 protected:
  std::string LinuxPath(std::u16string_view name) { return platform::MapPath(DriverFile(name)); }
  // The file's place as `make` leaves it; the profile reader forgets what it read.
  template <class Make>
  void Replace(std::u16string_view name, Make make) {
    std::filesystem::remove_all(LinuxPath(name));
    make(LinuxPath(name));
    WritePrivateProfileStringW(nullptr, nullptr, nullptr, nullptr);
  }
  void Write(std::u16string_view name, const std::string& text) {
    Replace(name, [&](const std::string& path) { std::ofstream(path, std::ios::binary) << text; });
  }
  const ModelRecord* Load() {
    LoadModelData(kModel, nullptr, FALSE);
    return FindModelRecord(kModel);
  }
};

TEST_F(ModelFiles, AFileThatIsNoIniFileFailsTheLoadNamingIt) {
  const std::string shipped = ReadFileBytes(LinuxPath(u"KTRVC26D.INI")), site = ReadFileBytes(LinuxPath(u"KTRVC26C.INI"));
  auto text = [](const char* t) { return [t](const std::string& path) { std::ofstream(path, std::ios::binary) << t; }; };
  auto folder = [](const std::string& path) { std::filesystem::create_directory(path); };
  auto fifo = [](const std::string& path) { ::mkfifo(path.c_str(), 0644); };
  using Make = std::function<void(const std::string&)>;
  const struct {
    const char* what;
    const char16_t* file;
    Make make;
    DataFileFault fault;
    DWORD error;
  } cases[] = {
      {"shipped file empty", u"KTRVC26D.INI", text(""), DataFileFault::kEmpty, ERROR_INVALID_DATA},
      {"shipped file of junk", u"KTRVC26D.INI", text("\x7f" "ELF\x02\x01\x01 no sections here\n"), DataFileFault::kNoSection,
       ERROR_INVALID_DATA},
      {"shipped file without the model's section", u"KTRVC26D.INI", text("[VERSION]\nVer=4\n[DITHER]\n"),
       DataFileFault::kNoPrinterInfo, ERROR_INVALID_DATA},
      {"shipped file a folder", u"KTRVC26D.INI", folder, DataFileFault::kFolder, ERROR_ACCESS_DENIED},
      {"shipped file a FIFO", u"KTRVC26D.INI", fifo, DataFileFault::kNotAFile, ERROR_ACCESS_DENIED},
      {"site file empty", u"KTRVC26C.INI", text(""), DataFileFault::kEmpty, ERROR_INVALID_DATA},
      {"site file a FIFO", u"KTRVC26C.INI", fifo, DataFileFault::kNotAFile, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Write(u"KTRVC26D.INI", shipped);
    Write(u"KTRVC26C.INI", site);
    ASSERT_NE(Load(), nullptr);
    Replace(c.file, c.make);
    SetLastError(ERROR_SUCCESS);
    LoadModelData(kModel, nullptr, FALSE);
    EXPECT_EQ(GetLastError(), c.error);
    EXPECT_EQ(FindModelRecord(kModel), nullptr) << "a model of built-in defaults";
    DataFileProblem problem;
    EXPECT_FALSE(CheckModelFiles(kModel, &problem));
    EXPECT_EQ(problem.fault, c.fault);
    EXPECT_EQ(std::u16string(problem.path), DriverFile(c.file));
    EXPECT_FALSE(FindDataFileProblem(kModel, &problem));
    EXPECT_EQ(std::u16string(problem.path), DriverFile(c.file));
  }
  // Once the files serve again, the model is there again.
  Write(u"KTRVC26D.INI", shipped);
  Write(u"KTRVC26C.INI", site);
  const ModelRecord* record = Load();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Info.wModelID, 40);
}

TEST_F(ModelFiles, MissingFilesSectionsAndKeysKeepTheBuiltInDefaults) {
  const struct {
    const char* what;
    const char* shipped;  // null: no file
    const char* site;
    int modelId, pagesPerMinute;
  } cases[] = {
      {"keys missing from the shipped file's section", "[VERSION]\nVer=7\n[PRINTERINFO]\nwPPM=30\n", nullptr, 32, 30},
      {"a site file of one other section", "[VERSION]\nVer=8\n[PRINTERINFO]\nwModelID=41\n",
       "[VERSION]\nVer=2\n[WATERMARK]\nUDwAngle=30\n", 41, 18},
      {"no shipped file", nullptr, "[VERSION]\nVer=3\n[PRINTERINFO]\nwPPM=31\n", 32, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& [name, text] : {std::pair{u"KTRVC26D.INI", c.shipped}, std::pair{u"KTRVC26C.INI", c.site}}) {
      if (text)
        Write(name, text);
      else
        Replace(name, [](const std::string&) {});
    }
    const ModelRecord* record = Load();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->Info.wModelID, c.modelId);
    EXPECT_EQ(record->Info.wPPM, c.pagesPerMinute);
    DataFileProblem problem;
    EXPECT_TRUE(CheckModelFiles(kModel, &problem));
  }
}

}  // namespace
