// The colour data module as the colour engine uses it: loaded from the
// installed driver folder through the platform loader, its getters bound by
// name, the directory made and destroyed around each request, the module
// loaded and freed again and again. Expected tables are located through the
// image layout (TableImage.h), whose first table is OTHERTBL.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "ColourDataTables.h"
#include "InstalledDriverTest.h"
#include "TableImage.h"
#include "platform/WinModule.h"

namespace {

using ktrv::colourdata::kLutSetFourInks;
using ktrv::colourdata::kLutSetThreeInks;
using ktrv::colourdata::TableImage;

// The module's getters, bound by name; Free resets them all to null.
struct Exports {
  getinstFn getinst = nullptr;
  delinstFn delinst = nullptr;
  stGetOTHERTBLFn other = nullptr;
  stGetBKTBLFn black = nullptr;
  stGetCCMPARAMFn ccmParam = nullptr;
  stGetCCMLUTFn ccmLut = nullptr;
  stGetFILTERCONFFn filterConf = nullptr;
  stGetDATARF_CFn datarfC = nullptr;
  stGetCONVERTFn convert = nullptr;
  stGetGRADATDENSITYFn gradatDensity = nullptr;
  stGetTARGETDENSITYFn targetDensity = nullptr;
};

class ColourDataModule : public ktrvtest::InstalledDriverTest {
 protected:
  // The base SetUp runs before the module is loaded; a fatal failure inside Load then keeps the
  // test body from running.
  void SetUp() override {
    InstalledDriverTest::SetUp();
    Load();
  }
  // The module is freed before the base TearDown, the reverse of SetUp.
  void TearDown() override {
    Free();
    InstalledDriverTest::TearDown();
  }

  void Load() {
    m_module = LoadLibraryW(DriverFile(u"KTRVCMDT.DLL").c_str());
    ASSERT_NE(m_module, nullptr) << "error " << GetLastError();
    // A missing export is a non-fatal failure and leaves its pointer null.
    m_x.getinst = Bind<getinstFn>("getinst");
    m_x.delinst = Bind<delinstFn>("delinst");
    m_x.other = Bind<stGetOTHERTBLFn>("stGetOTHERTBL");
    m_x.black = Bind<stGetBKTBLFn>("stGetBKTBL");
    m_x.ccmParam = Bind<stGetCCMPARAMFn>("stGetCCMPARAM");
    m_x.ccmLut = Bind<stGetCCMLUTFn>("stGetCCMLUT");
    m_x.filterConf = Bind<stGetFILTERCONFFn>("stGetFILTERCONF");
    m_x.datarfC = Bind<stGetDATARF_CFn>("stGetDATARF_C");
    m_x.convert = Bind<stGetCONVERTFn>("stGetCONVERT");
    m_x.gradatDensity = Bind<stGetGRADATDENSITYFn>("stGetGRADATDENSITY");
    m_x.targetDensity = Bind<stGetTARGETDENSITYFn>("stGetTARGETDENSITY");
  }

  // Free may be called more than once, since it only frees a loaded module; FreeLibrary returns
  // nonzero on success.
  void Free() {
    if (m_module) {
      EXPECT_TRUE(FreeLibrary(m_module));
    }
    m_module = nullptr;
    // Clearing the pointers leaves none pointing into the unloaded module.
    m_x = Exports{};
  }

  template <class F>
  F Bind(const char* name) {
    FARPROC proc = GetProcAddress(m_module, name);
    EXPECT_NE(proc, nullptr) << name;
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(proc));
  }

  // The image the directory points into.
  const TableImage& Image(CMS_TableManager* instance) const {
    // Every expected table address in these tests is taken from this base.
    return *reinterpret_cast<const TableImage*>(m_x.other(instance));
  }

  HMODULE m_module = nullptr;
  Exports m_x;
};

TEST_F(ColourDataModule, ServesExactlyTheGeneratedImage) {
  std::ifstream in(KTRV_COLOUR_TABLE_IMAGE, std::ios::binary);
  std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The file must be exactly one image long, so the byte comparison covers the whole image and
  // nothing more.
  ASSERT_EQ(file.size(), sizeof(TableImage));
  CMS_TableManager* instance = m_x.getinst();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(std::memcmp(&Image(instance), file.data(), file.size()), 0);
  // Tables sit at natural alignment for the floats and doubles they hold.
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&Image(instance)) % 64, 0u);
  m_x.delinst(instance);
}

TEST_F(ColourDataModule, GetinstReturnsOneDirectoryUntilDelinst) {
  CMS_TableManager* first = m_x.getinst();
  ASSERT_NE(first, nullptr);
  // A second getinst before delinst returns the same directory.
  EXPECT_EQ(m_x.getinst(), first);
  const OtherTable* other = m_x.other(first);
  m_x.delinst(first);
  // A new directory serves the same tables (under ASan a stale singleton
  // would be a use after free here).
  CMS_TableManager* second = m_x.getinst();
  ASSERT_NE(second, nullptr);
  // The recreated directory points at the same OTHERTBL address, so the tables do not live in the
  // directory itself.
  EXPECT_EQ(m_x.other(second), other);
  EXPECT_EQ(m_x.getinst(), second);
  m_x.delinst(second);
  // delinst accepts a null directory.
  m_x.delinst(nullptr);
}

TEST_F(ColourDataModule, TablesStayReadableAfterDelinst) {
  CMS_TableManager* instance = m_x.getinst();
  ASSERT_NE(instance, nullptr);
  const CcmLutTable* lut = m_x.ccmLut(instance, 0, 1, 1, 0, 4, 0);
  const BlackTable* black = m_x.black(instance, 3);
  ASSERT_NE(lut, nullptr);
  ASSERT_NE(black, nullptr);
  // The table's bytes are copied before delinst so they can be compared after it.
  std::vector<BYTE> lutBefore(reinterpret_cast<const BYTE*>(lut), reinterpret_cast<const BYTE*>(lut + 1));
  m_x.delinst(instance);
  EXPECT_EQ(std::memcmp(lut, lutBefore.data(), lutBefore.size()), 0);
  // The black table is checked through one entry whose value is known.
  EXPECT_EQ(black->inkLimitCurve[255], 2000);
}

TEST_F(ColourDataModule, LoadsAndFreesRepeatedlyWithOrWithoutDelinst) {
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Free();
    Load();
    CMS_TableManager* instance = m_x.getinst();
    ASSERT_NE(instance, nullptr);
    const CcmParamTable* params = m_x.ccmParam(instance, 0);
    ASSERT_NE(params, nullptr);
    // The marker shows the parameters were read from the freshly loaded module.
    EXPECT_EQ(params->block.marker, CCM_PARAM_MARKER);
    // Every other round the directory is left for the module's unload to
    // destroy; the next load must start without it (and nothing may leak).
    if (round % 2 == 0) m_x.delinst(instance);
  }
}

TEST_F(ColourDataModule, NullInstanceGivesNullFromEveryGetter) {
  EXPECT_EQ(m_x.other(nullptr), nullptr);
  EXPECT_EQ(m_x.black(nullptr, 0), nullptr);
  EXPECT_EQ(m_x.ccmParam(nullptr, 0), nullptr);
  EXPECT_EQ(m_x.ccmLut(nullptr, 0, 1, 1, 0, 3, 0), nullptr);
  EXPECT_EQ(m_x.filterConf(nullptr, 0), nullptr);
  EXPECT_EQ(m_x.datarfC(nullptr, 0, 1, 1, 0), nullptr);
  EXPECT_EQ(m_x.convert(nullptr, 0, 1, 1, 0), nullptr);
  EXPECT_EQ(m_x.gradatDensity(nullptr, 0, 1, 1, 0), nullptr);
  EXPECT_EQ(m_x.targetDensity(nullptr, 0, 1, 1, 0), nullptr);
}

TEST_F(ColourDataModule, IndexedGettersMapEveryIndex) {
  CMS_TableManager* instance = m_x.getinst();
  ASSERT_NE(instance, nullptr);
  const TableImage& image = Image(instance);
  struct Case {
    int index;
    int black;     // BKTBL served
    int ccmParam;  // CCMPARAM served
  };
  // Indexes 0 to 3 have their own black tables, while 1 and 2 share the second CCMPARAM. Any other
  // index, INT_MIN and INT_MAX included, falls back to black table 3 and CCMPARAM 0; the filter
  // configuration is one table whatever the index.
  const Case cases[] = {{-1, 3, 0}, {0, 0, 0}, {1, 1, 1},       {2, 2, 1},
                        {3, 3, 0},  {7, 3, 0}, {INT_MIN, 3, 0}, {INT_MAX, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(m_x.black(instance, c.index), &image.black[c.black]);
    EXPECT_EQ(m_x.ccmParam(instance, c.index), &image.ccmParam[c.ccmParam]);
    EXPECT_EQ(m_x.filterConf(instance, c.index), &image.filterConf);
  }
  m_x.delinst(instance);
}

// One request to the lookup-table getter, with its arguments in call order and the table it must
// return.
struct LutCase {
  const char* name;
  int mode, resolutionCode, kind, variantFlag, inkSet, type;
  int set;    // expected set, or -1 for null
  int table;  // expected 2 x pair + variant
};

TEST_F(ColourDataModule, LookupTableSelection) {
  CMS_TableManager* instance = m_x.getinst();
  ASSERT_NE(instance, nullptr);
  const TableImage& image = Image(instance);
  const int A = kLutSetThreeInks, B = kLutSetFourInks;
  // Ink set 3 chooses the three-ink set and any other value the four-ink set, and any nonzero
  // variant flag chooses the second table of a pair. The mode is ignored; a kind outside 0..2
  // counts as 1 and a type outside 0..3 as 0. Only class 1, kind 1 with type 0 or 2 reaches pair 1
  // or 2, and class 0, kind 1, type 0 reaches pair 0. A resolution class outside 0..3 gives null;
  // for example, class 1, kind 1, type 2 is pair 2, table 4.
  const LutCase cases[] = {
      {"class 1, one bit, three inks", 0, 1, 1, 0, 3, 0, A, 2},
      {"second of the pair", 0, 1, 1, 1, 3, 0, A, 3},
      {"any non-zero variant flag", 0, 1, 1, -5, 3, 0, A, 3},
      {"four inks", 0, 1, 1, 0, 4, 0, B, 2},
      {"ink set 0 is four inks", 0, 1, 1, 0, 0, 0, B, 2},
      {"ink set -1 is four inks", 0, 1, 1, 1, -1, 0, B, 3},
      {"two-bit screen", 0, 1, 1, 0, 4, 2, B, 4},
      {"class 0", 0, 0, 1, 1, 3, 0, A, 1},
      {"mode 5 and type -2 as 0", 5, 1, 1, 0, 3, -2, A, 2},
      {"kind 7 as 1", 0, 1, 7, 0, 3, 0, A, 2},
      {"kind -1 as 1", 0, 1, -1, 0, 3, 2, A, 4},
      {"mode never matters", 3, 1, 1, 0, 4, 2, B, 4},
      {"kind 0 has no table of its own", 0, 1, 0, 0, 3, 0, A, 0},
      {"kind 2 has no table of its own", 0, 1, 2, 1, 4, 0, B, 1},
      {"type 1", 0, 1, 1, 0, 3, 1, A, 0},
      {"type 3", 0, 1, 1, 0, 3, 3, A, 0},
      {"class 2", 1, 2, 1, 0, 3, 0, A, 0},
      {"class 3, last combination", 3, 3, 2, 1, 4, 3, B, 1},
      {"extremes of every mapped argument", INT_MIN, 1, INT_MIN, INT_MIN, INT_MIN, INT_MIN, B, 3},
      {"class -1", 0, -1, 1, 0, 3, 0, -1, 0},
      {"class 4", 0, 4, 1, 0, 3, 0, -1, 0},
      {"class INT_MIN", 0, INT_MIN, 1, 0, 4, 0, -1, 0},
      {"class INT_MAX", 3, INT_MAX, 2, 1, 4, 3, -1, 0},
  };
  for (const LutCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CcmLutTable* lut = m_x.ccmLut(instance, c.mode, c.resolutionCode, c.kind, c.variantFlag, c.inkSet, c.type);
    if (c.set < 0) {
      EXPECT_EQ(lut, nullptr);
    } else {
      EXPECT_EQ(lut, &image.ccmLut[c.set][c.table]);
    }
  }
  m_x.delinst(instance);
}

// One request to the four calibration getters and the table index all of them must return.
struct CalibrationCase {
  const char* name;
  int mode, resolutionCode, kind, type;
  int table;  // -1: null
};

TEST_F(ColourDataModule, CalibrationTableSelection) {
  CMS_TableManager* instance = m_x.getinst();
  ASSERT_NE(instance, nullptr);
  const TableImage& image = Image(instance);
  // The calibration index follows the rules of the lookup tables: class 1, kind 1 gives table 1
  // for type 0 and table 2 for type 2. Class 0, kind 1, type 0 gives table 0, any other in-range
  // request table 3, and a class outside 0..3 gives null.
  const CalibrationCase cases[] = {
      {"class 0, type 0, kind 1", 0, 0, 1, 0, 0},
      {"class 1, type 0, kind 1", 0, 1, 1, 0, 1},
      {"class 1, type 2, kind 1", 0, 1, 1, 2, 2},
      {"mode 3 and kind 7 and type -2", 3, 1, 7, -2, 1},
      {"mode 5", 5, 0, 1, 0, 0},
      {"kind 0", 0, 1, 0, 0, 3},
      {"kind 2", 0, 0, 2, 0, 3},
      {"type 3", 0, 1, 1, 3, 3},
      {"class 0, type 2", 0, 0, 1, 2, 3},
      {"class 2", 0, 2, 1, 0, 3},
      {"class 3", 2, 3, 1, 2, 3},
      {"class -1", 0, -1, 1, 0, -1},
      {"class 4", 0, 4, 1, 0, -1},
      {"class INT_MAX", 0, INT_MAX, 1, 0, -1},
  };
  for (const CalibrationCase& c : cases) {
    SCOPED_TRACE(c.name);
    const DatarfCTable* datarfC = m_x.datarfC(instance, c.mode, c.resolutionCode, c.kind, c.type);
    const ConvertTable* convert = m_x.convert(instance, c.mode, c.resolutionCode, c.kind, c.type);
    const GradatDensityTable* gradat = m_x.gradatDensity(instance, c.mode, c.resolutionCode, c.kind, c.type);
    const TargetDensityTable* target = m_x.targetDensity(instance, c.mode, c.resolutionCode, c.kind, c.type);
    // The four getters share one selector, so one expected index serves all of them.
    if (c.table < 0) {
      EXPECT_EQ(datarfC, nullptr);
      EXPECT_EQ(convert, nullptr);
      EXPECT_EQ(gradat, nullptr);
      EXPECT_EQ(target, nullptr);
    } else {
      EXPECT_EQ(datarfC, &image.datarfC[c.table]);
      EXPECT_EQ(convert, &image.convert[c.table]);
      EXPECT_EQ(gradat, &image.gradatDensity[c.table]);
      EXPECT_EQ(target, &image.targetDensity[c.table]);
    }
  }
  m_x.delinst(instance);
}

// The whole shipped directory over every in-range selector: (r, t, k) =
// (1, 0, 1) -> pair / table 1, (1, 2, 1) -> 2, (0, 0, 1) -> pair 0 / table 0,
// everything else pair 0 / table 3, whatever the mode, in both sets.
TEST_F(ColourDataModule, ShippedDirectoryResolvesEveryCombination) {
  CMS_TableManager* instance = m_x.getinst();
  ASSERT_NE(instance, nullptr);
  const TableImage& image = Image(instance);
  for (int mode = 0; mode <= 3; ++mode) {
    for (int r = 0; r <= 3; ++r) {
      for (int t = 0; t <= 3; ++t) {
        for (int k = 0; k <= 2; ++k) {
          SCOPED_TRACE(testing::Message() << "mode " << mode << " r " << r << " t " << t << " k " << k);
          // The default is pair 0, table 3; the two class-1 cases use the same number for pair and
          // table, and class 0 keeps pair 0 but uses table 0.
          int pair = 0, table = 3;
          if (r == 1 && t == 0 && k == 1) pair = table = 1;
          if (r == 1 && t == 2 && k == 1) pair = table = 2;
          if (r == 0 && t == 0 && k == 1) table = 0;
          for (int variant = 0; variant <= 1; ++variant) {
            // A pair holds two tables, so the index is 2 x pair + variant; pair 2, variant 1 is
            // table 5.
            EXPECT_EQ(m_x.ccmLut(instance, mode, r, k, variant, 3, t),
                      &image.ccmLut[kLutSetThreeInks][2 * pair + variant]);
            EXPECT_EQ(m_x.ccmLut(instance, mode, r, k, variant, 4, t),
                      &image.ccmLut[kLutSetFourInks][2 * pair + variant]);
          }
          EXPECT_EQ(m_x.datarfC(instance, mode, r, k, t), &image.datarfC[table]);
          EXPECT_EQ(m_x.convert(instance, mode, r, k, t), &image.convert[table]);
          EXPECT_EQ(m_x.gradatDensity(instance, mode, r, k, t), &image.gradatDensity[table]);
          EXPECT_EQ(m_x.targetDensity(instance, mode, r, k, t), &image.targetDensity[table]);
        }
      }
    }
  }
  m_x.delinst(instance);
}

}  // namespace
