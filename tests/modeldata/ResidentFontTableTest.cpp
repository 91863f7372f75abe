// The resident-font list: the table built from resource images (code-page
// filter, packing, links to the model's substitution rows, and hostile
// images that must be refused without reading past them), and the sample
// driver data file through the spooler.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ModelDataTestSupport.h"
#include "ResidentFonts.h"
#include "TestDriverSupport.h"
#include "platform/Control.h"

namespace {

struct Font {
  std::u16string name;
  int16_t kind;
  uint16_t codePage;
  uint32_t flags;
};

// The sample data file's list, in resource order (package/data/README.md).
const std::vector<Font> kSampleFonts = {
    {u"Helvetica", 1, 1252, 0x900}, {u"Helvetica Narrow", 1, 1252, 0x900}, {u"Mincho", 12, 932, 0x800},
    {u"Times", 2, 1252, 0x900},     {u"Courier", 3, 1252, 0x800},          {u"Gothic", 12, 932, 0x800},
    {u"Symbol", 4, 1252, 0x100},    {u"Palatino", 2, 1252, 0x900},         {u"Maru Gothic", 12, 932, 0x900},
    {u"Line Printer", 5, 1252, 0},
};

// Byte j of row r that the driver only carries, in the sample file and in
// the images built here.
uint8_t Carried(int row, int j) { return static_cast<uint8_t>((29 * row + 3 * j + 65) % 256); }
// Bytes 0-7, 10-11, 14-15 and 20-31 of a row are left out here because Image and the tests give
// them their own values; every other byte of the 72 is filled and checked with Carried, so a row
// that moves whole keeps its pattern, e.g. row 0 byte 8 is (0 + 24 + 65) % 256 = 89.
bool IsCarried(int j) { return j == 8 || j == 9 || j == 12 || j == 13 || (j >= 16 && j < 20) || j >= 32; }

// Writes v little-endian, one byte at a time; signed values go through uint64_t, so an int16_t of
// -1 is stored as FF FF.
template <typename T>
void Put(std::vector<uint8_t>& b, std::size_t at, T v) {
  for (std::size_t i = 0; i < sizeof(T); ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (8 * i));
}
template <typename T>
T Get(const uint8_t* p) {
  uint64_t v = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

// A resource image written from the documented layout: header, 72-byte rows,
// then the names in row order, each terminated.
std::vector<uint8_t> Image(const std::vector<Font>& fonts) {
  // Name offsets count from the end of the 8-byte header, so the first name sits at offset rows;
  // for Sans and Serif that is 144, Serif at 154, and the byte count at 4 is 166.
  std::size_t rows = fonts.size() * 72, names = 0;
  for (const Font& f : fonts) names += 2 * (f.name.size() + 1);
  // The block starts zeroed, which is what gives each name its two-byte terminator.
  std::vector<uint8_t> b(8 + rows + names, 0);
  Put<uint32_t>(b, 0, static_cast<uint32_t>(fonts.size()));
  Put<uint32_t>(b, 4, static_cast<uint32_t>(rows + names));
  std::size_t name = rows;
  for (std::size_t r = 0; r < fonts.size(); ++r) {
    std::size_t row = 8 + 72 * r;
    for (int j = 0; j < 72; ++j)
      if (IsCarried(j)) b[row + j] = Carried(static_cast<int>(r), j);
    // Written after the carried bytes; offsets 0-7 are not carried, so nothing is overwritten
    // either way.
    Put<uint64_t>(b, row, name);
    Put<int16_t>(b, row + 10, fonts[r].kind);
    Put<uint16_t>(b, row + 14, fonts[r].codePage);
    Put<uint32_t>(b, row + 20, fonts[r].flags);
    for (std::size_t c = 0; c < fonts[r].name.size(); ++c) Put<uint16_t>(b, 8 + name + 2 * c, fonts[r].name[c]);
    name += 2 * (fonts[r].name.size() + 1);
  }
  return b;
}

// The table of an image held in a block of exactly its size, so that the
// address sanitizer sees any read past it.
ResidentFontTable* Build(const std::vector<uint8_t>& image, const ModelRecord* record = nullptr,
                         UINT codePage = 1252) {
  // An empty image still gets a one-byte block, but its length is passed as 0. The block is freed
  // when Build returns, so any later read of the table's names passes only if the table holds its
  // own copies.
  auto exact = std::make_unique<uint8_t[]>(image.size() ? image.size() : 1);
  if (!image.empty()) std::memcpy(exact.get(), image.data(), image.size());
  return BuildResidentFontTable(exact.get(), static_cast<DWORD>(image.size()), record, codePage);
}

std::vector<std::u16string> Names(const ResidentFontTable& t) {
  std::vector<std::u16string> out;
  // Rows[i].Name is read as a terminated UTF-16 string.
  for (uint32_t i = 0; i < t.RowCount; ++i) out.emplace_back(t.Rows[i].Name);
  return out;
}

// The record is value-initialized, and the count is set to the full kMaxFontSubstitutions, so rows
// past the given names take part in the comparison too.
std::unique_ptr<ModelRecord> RecordWith(const std::vector<std::u16string>& printerFonts) {
  auto r = std::make_unique<ModelRecord>();
  for (std::size_t i = 0; i < printerFonts.size(); ++i)
    platform::CopyText(reinterpret_cast<LPWSTR>(r->FontSubstitutions[i].PrinterFont), 64, printerFonts[i]);
  // Tests that need fewer compared rows lower this count afterwards.
  r->FontSubstitutionCount = kMaxFontSubstitutions;
  return r;
}

struct TableDeleter {
  // Tables are released only through FreeResidentFontTable, so TablePtr frees each one the way the
  // library allocated it.
  void operator()(ResidentFontTable* t) const { FreeResidentFontTable(t); }
};
using TablePtr = std::unique_ptr<ResidentFontTable, TableDeleter>;

// Heap blocks must balance whatever a build does.
class ResidentFontImage : public ::testing::Test {
 protected:
  void SetUp() override { m_blocks = platform::HeapLiveBlocks(); }
  void TearDown() override {
    // Disarmed before the count is taken, so an assertion that stops a test mid-loop still leaves
    // later tests with a working heap.
    platform::HeapFailNthAllocation(0);
    EXPECT_EQ(platform::HeapLiveBlocks(), m_blocks);
  }
  std::size_t m_blocks = 0;
};

TEST_F(ResidentFontImage, JapaneseFontsOnlyOnACodePage932System) {
  for (UINT codePage : {1252u, 932u, 1250u}) {
    SCOPED_TRACE(codePage);
    TablePtr t(Build(Image(kSampleFonts), nullptr, codePage));
    ASSERT_NE(t, nullptr);
    std::vector<std::u16string> expected;
    std::vector<int> sourceRows;
    for (std::size_t r = 0; r < kSampleFonts.size(); ++r) {
      // The three code page 932 rows (Mincho, Gothic, Maru Gothic) are expected on the 932 system
      // only; 1250 shows that any other code page drops them just as 1252 does.
      if (codePage != 932 && kSampleFonts[r].codePage == 932) continue;
      expected.push_back(kSampleFonts[r].name);
      sourceRows.push_back(static_cast<int>(r));
    }
    EXPECT_EQ(t->RowCount, codePage == 932 ? 10u : 7u);
    EXPECT_EQ(Names(*t), expected);
    // Every kept row moved whole: its own fields and carried bytes.
    for (uint32_t k = 0; k < t->RowCount; ++k) {
      // sourceRows maps a kept index back to its resource row: on 1252 kept row 2 is Times, source
      // row 3, whose byte 8 must be (87 + 24 + 65) % 256 = 176, not the value of row 2.
      const Font& f = kSampleFonts[sourceRows[k]];
      const ResidentFontEntry& e = t->Rows[k];
      EXPECT_EQ(e.Kind, f.kind) << k;
      EXPECT_EQ(e.CodePage, f.codePage) << k;
      EXPECT_EQ(e.Flags, f.flags) << k;
      // Built with no record, so no row can link.
      EXPECT_EQ(e.Substitution, nullptr) << k;
      const auto* bytes = reinterpret_cast<const uint8_t*>(&e);
      for (int j = 0; j < 72; ++j)
        if (IsCarried(j)) {
          ASSERT_EQ(bytes[j], Carried(sourceRows[k], j)) << "row " << k << " byte " << j;
        }
    }
  }
}

TEST_F(ResidentFontImage, LinksToTheFirstSubstitutionRowIgnoringCase) {
  auto record = RecordWith({u"HELVETICA", u"Times", u"times", u"Line printer", u""});
  TablePtr t(Build(Image(kSampleFonts), record.get()));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->RowCount, 7u);
  const FontSubstitutionEntry* rows = record->FontSubstitutions;
  // HELVETICA matches Helvetica ignoring case, but Helvetica Narrow matches nothing, so no prefix
  // match; Times takes row 1, not the later times in row 2; Line printer links Line Printer; the
  // empty row 4 links nothing.
  const FontSubstitutionEntry* expected[] = {&rows[0], nullptr, &rows[1], nullptr, nullptr, nullptr, &rows[3]};
  for (uint32_t k = 0; k < t->RowCount; ++k) EXPECT_EQ(t->Rows[k].Substitution, expected[k]) << k;
}

TEST_F(ResidentFontImage, OnlyTheRecordsCountedRowsAreCompared) {
  auto record = RecordWith({u"Symbol"});
  // A count of 0 keeps row 0 out of the comparison even though it names Symbol, kept row 4.
  record->FontSubstitutionCount = 0;
  TablePtr none(Build(Image(kSampleFonts), record.get()));
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(none->Rows[4].Substitution, nullptr);
  // A count past the record's rows is held to them.
  platform::CopyText(reinterpret_cast<LPWSTR>(record->FontSubstitutions[kMaxFontSubstitutions - 1].PrinterFont), 64,
                     u"Palatino");
  // -5 gives no links, and 1000 behaves like kMaxFontSubstitutions: Palatino, kept row 5, still
  // reaches the last row, so the build reads no further.
  for (int16_t count : {int16_t{-5}, int16_t{1000}}) {
    record->FontSubstitutionCount = count;
    TablePtr t(Build(Image(kSampleFonts), record.get()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Rows[4].Substitution, count < 0 ? nullptr : &record->FontSubstitutions[0]);
    EXPECT_EQ(t->Rows[5].Substitution, count < 0 ? nullptr : &record->FontSubstitutions[kMaxFontSubstitutions - 1]);
  }
}

TEST_F(ResidentFontImage, EmptyLists) {
  // A zero row count and a zero byte count: the table is empty but Rows still points somewhere.
  std::vector<uint8_t> empty(8, 0);
  TablePtr t(Build(empty));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->RowCount, 0u);
  EXPECT_NE(t->Rows, nullptr);
  // No rows but some names behind the header.
  std::vector<uint8_t> namesOnly = {0, 0, 0, 0, 4, 0, 0, 0, 'A', 0, 0, 0};
  TablePtr u(Build(namesOnly));
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->RowCount, 0u);
}

TEST_F(ResidentFontImage, NamesNeedNoTerminator) {
  // The last name runs to the end of the resource.
  std::vector<uint8_t> image = Image({{u"Sans", 1, 1252, 0x800}, {u"Abc", 1, 1252, 0x800}});
  // Sans uses 10 bytes and Abc uses 8, so 162 bytes become 160 with Abc's terminator gone, and the
  // byte count is rewritten to match.
  image.resize(image.size() - 2);
  Put<uint32_t>(image, 4, static_cast<uint32_t>(image.size() - 8));
  // The name read up to the end of the resource is also the one compared, so abc links it.
  auto record = RecordWith({u"abc"});
  TablePtr t(Build(image, record.get()));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Names(*t), (std::vector<std::u16string>{u"Sans", u"Abc"}));
  EXPECT_EQ(t->Rows[1].Substitution, &record->FontSubstitutions[0]);
  // An odd byte count: the half character at the end reads as a whole one.
  image.push_back('X');
  // 161 bytes now; the lone X byte becomes one character.
  Put<uint32_t>(image, 4, static_cast<uint32_t>(image.size() - 8));
  TablePtr odd(Build(image));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(std::u16string(odd->Rows[1].Name), u"AbcX");
  // A name that starts on the last whole character.
  image.pop_back();
  Put<uint32_t>(image, 4, static_cast<uint32_t>(image.size() - 8));
  // Row 1's offset becomes 168 - 8 - 2 = 158, the last two-byte character, c.
  Put<uint64_t>(image, 8 + 72, image.size() - 8 - 2);
  TablePtr last(Build(image));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(std::u16string(last->Rows[1].Name), u"c");
}

struct HostileCase {
  const char* title;
  std::vector<uint8_t> image;
};

std::vector<HostileCase> HostileImages() {
  // The good image has 144 row bytes plus 10 for Sans and 12 for Serif, so bytes is 166 and the
  // whole image is 174.
  const std::vector<Font> two = {{u"Sans", 1, 1252, 0x800}, {u"Serif", 2, 1252, 0x800}};
  const std::vector<uint8_t> good = Image(two);
  const uint32_t bytes = static_cast<uint32_t>(good.size() - 8);
  std::vector<HostileCase> cases;
  // Each case is a copy of the good image with one change, so the change alone must cause the
  // refusal.
  auto with = [&](const char* title, auto change) {
    std::vector<uint8_t> b = good;
    change(b);
    cases.push_back({title, b});
  };
  // Every length from 0 to 7 stops short of the two header words.
  for (std::size_t n = 0; n < 8; ++n) cases.push_back({"short_header", std::vector<uint8_t>(good.begin(), good.begin() + n)});
  // The byte count no longer matches the bytes actually behind the header, in either direction.
  with("byte_count_one_less", [&](auto& b) { Put<uint32_t>(b, 4, bytes - 1); });
  with("byte_count_one_more", [&](auto& b) { Put<uint32_t>(b, 4, bytes + 1); });
  // 0xFFFFFFF8 + 8 is 0 in 32 bits.
  with("byte_count_wraps", [&](auto& b) { Put<uint32_t>(b, 4, 0xFFFFFFF8u); });
  // Three rows need 216 bytes, but only 166 follow the header.
  with("count_past_the_rows", [&](auto& b) { Put<uint32_t>(b, 0, 3); });
  with("count_past_a_long_block", [&](auto& b) {
    // Enough names behind the rows for a third row's bytes: the name
    // offsets then point into the rows.
    b.resize(b.size() + 80, 0);
    // 246 bytes now cover the 216 row bytes, yet the names at 144 and 154 fall below 216.
    Put<uint32_t>(b, 4, bytes + 80);
    Put<uint32_t>(b, 0, 3);
  });
  with("count_huge", [&](auto& b) { Put<uint32_t>(b, 0, 0xFFFFFFFFu); });
  // Multiplied in 32 bits the rows would seem to need just 32 bytes, well within 166.
  with("count_wraps_32_bits", [&](auto& b) { Put<uint32_t>(b, 0, 0x038E38E4u); });  // x 72 = 2^32 + 32
  // Offset 166 is the end of the data, so the name would have no character at all.
  with("name_at_the_end", [&](auto& b) { Put<uint64_t>(b, 8 + 72, bytes); });
  with("name_past_the_end", [&](auto& b) { Put<uint64_t>(b, 8, bytes + 1000); });
  // Cut to 32 bits this would be 144, Sans's real offset.
  with("name_offset_high_bits", [&](auto& b) { Put<uint64_t>(b, 8 + 72, (uint64_t{1} << 32) + 144); });
  // Offsets this large overflow once the 8-byte header is added.
  with("name_offset_top_bit", [&](auto& b) { Put<uint64_t>(b, 8, uint64_t{1} << 63); });
  with("name_offset_all_ones", [&](auto& b) { Put<uint64_t>(b, 8, ~uint64_t{0}); });
  // Offset 0 is inside the first row, and 142 is the last two bytes of row 1, which ends at 144.
  with("name_in_the_rows", [&](auto& b) { Put<uint64_t>(b, 8 + 72, 0); });
  with("name_in_the_last_row", [&](auto& b) { Put<uint64_t>(b, 8, 142); });
  // 145 lies halfway through a character of Sans.
  with("name_offset_odd", [&](auto& b) { Put<uint64_t>(b, 8, 145); });
  // A 932 row is left out on this system, but its offset is still checked.
  with("left_out_row_with_a_bad_name", [&](auto& b) {
    // Row 1 becomes a 932 row, dropped on the 1252 build, and its name offset 168 is past the 166
    // bytes.
    Put<uint16_t>(b, 8 + 72 + 14, 932);
    Put<uint64_t>(b, 8 + 72, bytes + 2);
  });
  return cases;
}

// Shows the case title in test output instead of printing the image bytes.
void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.title; }

class ResidentFontHostile : public ResidentFontImage, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(ResidentFontHostile, RefusedWithoutReadingPastTheImage) {
  // The record names Sans, so a build that got past its checks would also try to link a row.
  auto record = RecordWith({u"Sans"});
  // Runs under the heap balance check of ResidentFontImage, since the suite derives from it.
  EXPECT_EQ(Build(GetParam().image, record.get()), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Images, ResidentFontHostile, ::testing::ValuesIn(HostileImages()),
                         [](const auto& info) { return std::string(info.param.title) + "_" + std::to_string(info.index); });

TEST_F(ResidentFontImage, AllocationFailuresLeaveNothingAllocated) {
  for (long n : {1L, 2L}) {
    SCOPED_TRACE(n);
    // Fails the first and then the second counted allocation after arming; either way no table
    // comes back and TearDown finds the blocks balanced.
    platform::HeapFailNthAllocation(n);
    EXPECT_EQ(Build(Image(kSampleFonts)), nullptr);
    platform::HeapFailNthAllocation(0);
  }
}

// The sample driver data file, installed with the package.
class ResidentFonts : public InstalledModelData {
 protected:
  void SetUp() override {
    InstalledModelData::SetUp();
    ASSERT_TRUE(OpenPrinterW(kPrinter, &m_colour, nullptr));
    ASSERT_TRUE(OpenPrinterW(u"Sample A3 Printer", &m_a3, nullptr));
    ASSERT_EQ(LoadModelData(kModel, nullptr, FALSE), 0);
    ASSERT_EQ(LoadModelData(kA3Model, nullptr, FALSE), 0);
    // Taken after both models are loaded, so their data is not counted against the tests.
    m_blocks = platform::HeapLiveBlocks();
  }
  void TearDown() override {
    platform::ClearFaults();
    ClosePrinter(m_colour);
    ClosePrinter(m_a3);
    // Only DriverDataFile opens m_other.
    if (m_other) ClosePrinter(m_other);
    InstalledModelData::TearDown();
  }
  HANDLE m_colour = nullptr, m_a3 = nullptr, m_other = nullptr;
  std::size_t m_blocks = 0;
};

TEST_F(ResidentFonts, TheSampleResourceIsAsDocumented) {
  HMODULE data = LoadLibraryExW(DriverFile(u"KTRVDATA.DLL").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(data, nullptr);
  // The list is resource 1 of type 272 in the data file, loaded as data only.
  HRSRC found = FindResourceW(data, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(272));
  ASSERT_NE(found, nullptr);
  const auto* b = static_cast<const uint8_t*>(LockResource(LoadResource(data, found)));
  const DWORD size = SizeofResource(data, found);
  ASSERT_GE(size, 8u);
  const uint32_t count = Get<uint32_t>(b);
  EXPECT_EQ(count, kSampleFonts.size());
  EXPECT_EQ(Get<uint32_t>(b + 4) + 8u, size);
  ASSERT_GE(size, 8 + 72 * count);
  // Starts at the size so that the first name can lie anywhere; each later row's name must then
  // start lower, the reverse of the order Image writes them.
  uint64_t previousName = size;
  for (uint32_t r = 0; r < count && r < kSampleFonts.size(); ++r) {
    SCOPED_TRACE(r);
    const uint8_t* row = b + 8 + 72 * r;
    uint64_t name = Get<uint64_t>(row);
    // Leaves at least one byte of the name inside the resource.
    ASSERT_LT(name + 8, size);
    EXPECT_LT(name, previousName);  // names in reverse row order
    previousName = name;
    std::u16string text;
    // Reads up to a zero character or the end of the resource, whichever comes first.
    for (uint64_t at = 8 + name; at + 1 < size && Get<uint16_t>(b + at); at += 2) text += Get<uint16_t>(b + at);
    EXPECT_EQ(text, kSampleFonts[r].name);
    EXPECT_EQ(Get<int16_t>(row + 10), kSampleFonts[r].kind);
    EXPECT_EQ(Get<uint16_t>(row + 14), kSampleFonts[r].codePage);
    EXPECT_EQ(Get<uint32_t>(row + 20), kSampleFonts[r].flags);
    // Bytes 24-31 of every row in the file read as zero.
    EXPECT_EQ(Get<uint64_t>(row + 24), 0u);
    for (int j = 0; j < 72; ++j)
      if (IsCarried(j)) {
        EXPECT_EQ(row[j], Carried(static_cast<int>(r), j)) << j;
      }
  }
  FreeLibrary(data);
}

TEST_F(ResidentFonts, SampleColourModelOnAWesternSystem) {
  const ModelRecord* record = FindModelRecord(kModel);
  ASSERT_NE(record, nullptr);
  TablePtr t(LoadResidentFontTable(m_colour, record));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(Names(*t), (std::vector<std::u16string>{u"Helvetica", u"Helvetica Narrow", u"Times", u"Courier",
                                                      u"Symbol", u"Palatino", u"Line Printer"}));
  // [SUBSTTABLE] of the C2610: Helvetica, Times, Courier, Helvetica Narrow.
  const FontSubstitutionEntry* s = record->FontSubstitutions;
  // The links follow the order of the substitution table, not the order of the resident list.
  const FontSubstitutionEntry* expected[] = {&s[0], &s[3], &s[1], &s[2], nullptr, nullptr, nullptr};
  for (uint32_t k = 0; k < t->RowCount; ++k) EXPECT_EQ(t->Rows[k].Substitution, expected[k]) << k;
}

TEST_F(ResidentFonts, SampleA3ModelOnAJapaneseSystem) {
  // The build then keeps the 932 rows, so all 10 are present and links can reach them.
  platform::SetAnsiCodePage(932);
  const ModelRecord* record = FindModelRecord(kA3Model);
  TablePtr t(LoadResidentFontTable(m_a3, record));
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->RowCount, 10u);
  const FontSubstitutionEntry* s = record->FontSubstitutions;
  EXPECT_EQ(std::u16string(t->Rows[2].Name), u"Mincho");
  // Mincho and Gothic link the record's rows 4 and 3.
  EXPECT_EQ(t->Rows[2].Substitution, &s[4]);
  EXPECT_EQ(std::u16string(t->Rows[5].Name), u"Gothic");
  EXPECT_EQ(t->Rows[5].Substitution, &s[3]);
  EXPECT_EQ(t->Rows[8].Substitution, nullptr);  // Maru Gothic: no row names it
}

TEST_F(ResidentFonts, LinksStayValidWhenTheModelTableGrowsOrReloads) {
  ModelRecord* record = FindModelRecord(kModel);
  TablePtr t(LoadResidentFontTable(m_colour, record));
  ASSERT_NE(t, nullptr);
  // A link points into the model record itself, so it holds only while that record stays at the
  // same address with the same contents.
  const FontSubstitutionEntry* link = t->Rows[0].Substitution;
  ASSERT_EQ(link, &record->FontSubstitutions[0]);
  ASSERT_EQ(LoadModelData(kMonoModel, nullptr, FALSE), 0);
  ASSERT_EQ(LoadModelData(u"Unlisted Model", nullptr, FALSE), 0);
  // Loading other models and then reloading kModel must leave both the address and the row text
  // unchanged.
  ASSERT_EQ(LoadModelData(kModel, nullptr, TRUE), 0);
  EXPECT_EQ(FindModelRecord(kModel), record);
  EXPECT_EQ(std::u16string(link->PrinterFont), u"Helvetica");
  EXPECT_EQ(std::u16string(link->TrueTypeFace), u"Arial");
}

TEST_F(ResidentFonts, WithoutARecordThereAreNoLinks) {
  // Every row is still built without a record; only the links are left empty.
  TablePtr t(LoadResidentFontTable(m_colour, nullptr));
  ASSERT_NE(t, nullptr);
  for (uint32_t k = 0; k < t->RowCount; ++k) EXPECT_EQ(t->Rows[k].Substitution, nullptr);
}

TEST_F(ResidentFonts, DriverDataFile) {
  // Prefilled with x so that a failure shows as a cleared string, not an untouched one.
  WCHAR out[MAX_PATH] = u"x";
  GetDriverDataFile(m_colour, out);
  EXPECT_EQ(std::u16string(out), DriverFile(u"KTRVDATA.DLL"));
  // Fails the next GetPrinterDriverW call with access denied.
  platform::InjectFault("GetPrinterDriverW", ERROR_ACCESS_DENIED, 0, 1);
  GetDriverDataFile(m_colour, out);
  EXPECT_EQ(out[0], 0);
  // Driver information beyond the 1,088-byte block.
  std::u16string longName(420, u'd');
  longName += u".DLL";
  ASSERT_TRUE(InstallTestDriver(u"Test Driver", longName, u"KTRV.DAT", u"Test Printer"));
  ASSERT_TRUE(OpenPrinterW(u"Test Printer", &m_other, nullptr));
  platform::CopyText(out, MAX_PATH, u"x");
  GetDriverDataFile(m_other, out);
  EXPECT_EQ(out[0], 0);
  // Without a data file name there is no table.
  EXPECT_EQ(LoadResidentFontTable(m_other, nullptr), nullptr);
}

TEST_F(ResidentFonts, FailuresLeaveNothingAllocated) {
  const ModelRecord* record = FindModelRecord(kModel);
  // Failing before any table exists must leave no blocks behind.
  platform::InjectFault("GetPrinterDriverW", ERROR_ACCESS_DENIED, 0, 1);
  EXPECT_EQ(LoadResidentFontTable(m_colour, record), nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), m_blocks);

  for (long n : {1L, 2L}) {
    SCOPED_TRACE(n);
    platform::HeapFailNthAllocation(n);
    EXPECT_EQ(LoadResidentFontTable(m_colour, record), nullptr);
    platform::HeapFailNthAllocation(0);
    EXPECT_EQ(platform::HeapLiveBlocks(), m_blocks);
  }

  // A data file without the resource, then none at all.
  std::filesystem::copy_file(platform::MapPath(DriverFile(u"KTRVDITH.DLL")),
                             platform::MapPath(DriverFile(u"KTRVDATA.DLL")),
                             std::filesystem::copy_options::overwrite_existing);
  // The copied file is a module without the resource, so loading fails, and then fails again once
  // the file is gone; the heap must stay balanced after both.
  EXPECT_EQ(LoadResidentFontTable(m_colour, record), nullptr);
  std::filesystem::remove(platform::MapPath(DriverFile(u"KTRVDATA.DLL")));
  EXPECT_EQ(LoadResidentFontTable(m_colour, record), nullptr);
  EXPECT_EQ(platform::HeapLiveBlocks(), m_blocks);
}

}  // namespace
