// The DEVMODE layout against an independent description (devmode_layout.py):
// the script writes a golden record that is read here through the C++ names,
// and a record filled here through the C++ names is decoded by the script.
// Both sides derive each field's value from its name and its type, so a field
// at the wrong offset reads its neighbour's value and a signedness slip turns a
// negative value into a large positive one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "DriverDevmode.h"

namespace {

// Golden text for ModelName, and the name the identity cases build into their record;
// IsDriverDevmode accepts it in any letter case but not a longer or shorter name.
constexpr char16_t kModelName[] = u"Sample Colour Printer";

// FNV-1a over the ASCII name, as the script computes it.
uint32_t Hash(std::string_view name) {
  // Each byte is XORed in and then multiplied, with uint32_t arithmetic wrapping at 2^32;
  // iterating as unsigned char keeps bytes above 0x7F from sign-extending.
  uint32_t h = 0x811C9DC5u;
  for (unsigned char c : name) h = (h ^ c) * 0x01000193u;
  return h;
}

// Covers top-level names such as "Reserved0x01C" and nested ones such as
// "DataFileVersions.Reserved"; the public "dmReserved1" and "dmReserved2" match neither test, so
// they get hashed values like any other member.
bool IsReservedName(std::string_view name) {
  return name.starts_with("Reserved") || name.find(".Reserved") != std::string_view::npos;
}

// Signed kinds get negative values and unsigned kinds the top bit, so that the
// same bytes read with the other signedness never match.
template <typename T>
int64_t GoldenValue(std::string_view name) {
  // The header words get fixed values instead of hashed ones so the golden record still passes
  // IsDriverDevmode at the end of ReadsEveryFieldThroughItsName.
  if (name == "dmSpecVersion") return 0x401;
  if (name == "dmDriverVersion") return 0x500;
  if (name == "dmSize") return 220;
  if (name == "dmDriverExtra") return 1644;
  // Tested before IsReservedName, which would otherwise give this member 0.
  if (name == "ReservedOne") return 1;
  if (IsReservedName(name)) return 0;
  const int64_t h = Hash(name);
  // Keeps the top 8*sizeof(T)-1 bits of the hash, so the result fits T with its top bit free. For
  // a 2-byte member the shift is 17 and leaves 15 bits; for a 4-byte member it is 1 and leaves 31.
  constexpr int kShift = 32 - (8 * static_cast<int>(sizeof(T)) - 1);
  if constexpr (std::is_signed_v<T>) {
    // Gives -(1+x), always in [-2^(8n-1), -1] for an n-byte T, so it fits and is never zero or
    // positive.
    return -(1 + (h >> kShift));
  } else {
    // Sets the top bit, e.g. 0x8000 | 0x1234 = 0x9234 for a uint16_t, so the same bytes read as
    // signed come out negative and cannot match.
    return (int64_t{1} << (8 * sizeof(T) - 1)) | (h >> kShift);
  }
}

// The name itself, widened unit by unit and cut to units-1 so a terminator still fits; callers pad
// the rest with zeros, so bytes after the terminator are checked too.
std::u16string GoldenText(std::string_view name, size_t units) {
  if (name == "ModelName") return kModelName;
  std::u16string text(name.begin(), name.end());
  text.resize(std::min(text.size(), units - 1));
  return text;
}

// Byte i adds 31*i to the hash and truncates to 8 bits, so neighbouring bytes differ and an array
// shifted by even one byte fails.
uint8_t GoldenByte(std::string_view name, size_t i) {
  return static_cast<uint8_t>(Hash(name) + 31 * i);
}

// One member of DriverDevmode reached through its C++ name.
struct Field {
  // The name the script uses; check and fill derive the golden value from it.
  const char* name;
  // sizeof the member; FieldTableCoversEveryByteOnce adds it to the offset to find where the next
  // member must start.
  size_t size;
  // A captureless lambda converted to a function pointer that returns this member's address inside
  // the given record.
  void* (*address)(DriverDevmode&);
  // Compares the member with its golden value; empty when equal.
  std::string (*check)(const char* name, const void* member);
  // Writes the golden value into the member; it is the mirror of check.
  void (*fill)(const char* name, void* member);
};

// Dispatches on the member's type: integers, char16_t arrays, uint8_t arrays, and any other type,
// which must be a reserved member.
template <typename T>
std::string CheckMember(const char* name, const void* member) {
  T value;
  // memcpy into a local copy places no alignment requirement on the member's position in the
  // record.
  std::memcpy(&value, member, sizeof(T));
  if constexpr (std::is_integral_v<T>) {
    const int64_t want = GoldenValue<T>(name);
    // Widening both sides to int64_t keeps the signedness of T, so a uint16_t 0x9234 compares as
    // 37428 and never equals a negative golden value.
    if (static_cast<int64_t>(value) == want) return {};
    return "expected " + std::to_string(want) + ", found " + std::to_string(static_cast<int64_t>(value));
  } else if constexpr (std::is_same_v<std::remove_extent_t<T>, char16_t>) {
    std::u16string want = GoldenText(name, std::extent_v<T>);
    want.resize(std::extent_v<T>, u'\0');
    // Compares the full extent, including the zero padding after the terminator.
    if (std::u16string_view(value, std::extent_v<T>) == want) return {};
    return "text differs";
  } else if constexpr (std::is_same_v<std::remove_extent_t<T>, uint8_t>) {
    for (size_t i = 0; i < std::extent_v<T>; ++i) {
      const uint8_t want = IsReservedName(name) ? 0 : GoldenByte(name, i);
      if (value[i] != want) return "byte " + std::to_string(i) + " differs";
    }
    return {};
  } else {
    // Other arrays are reserved: all zero.
    unsigned char zero[sizeof(T)] = {};
    // A non-reserved member of an unhandled type fails here instead of passing unchecked.
    if (!IsReservedName(name)) return "no golden rule for this member";
    return std::memcmp(&value, zero, sizeof(T)) == 0 ? std::string() : "reserved bytes not zero";
  }
}

template <typename T>
void FillMember(const char* name, void* member) {
  if constexpr (std::is_integral_v<T>) {
    // GoldenValue is always in range for T, so the narrowing cast loses nothing.
    const T value = static_cast<T>(GoldenValue<T>(name));
    std::memcpy(member, &value, sizeof(T));
  } else if constexpr (std::is_same_v<std::remove_extent_t<T>, char16_t>) {
    std::u16string text = GoldenText(name, std::extent_v<T>);
    text.resize(std::extent_v<T>, u'\0');
    // The text was resized to exactly the extent, so sizeof(T) bytes can be read from it.
    std::memcpy(member, text.data(), sizeof(T));
  } else if constexpr (std::is_same_v<std::remove_extent_t<T>, uint8_t>) {
    auto* bytes = static_cast<uint8_t*>(member);
    for (size_t i = 0; i < std::extent_v<T>; ++i) bytes[i] = IsReservedName(name) ? 0 : GoldenByte(name, i);
  } else {
    // Every other type is a reserved array, and check expects it to be all zero.
    std::memset(member, 0, sizeof(T));
  }
}

// Builds a Field from a captureless lambda that names the member.
template <typename Access>
Field MakeField(const char* name, Access) {
  using T = std::remove_reference_t<decltype(Access{}(std::declval<DriverDevmode&>()))>;
  // T is the member's type, taken from the reference the lambda returns; Access{}
  // default-constructs the captureless lambda again inside the address thunk.
  return Field{name, sizeof(T), [](DriverDevmode& d) -> void* { return &Access{}(d); }, &CheckMember<T>,
               &FillMember<T>};
}

// PRV(JobPin), for example, yields the name "JobPin" and reaches d.Private.JobPin; elements and
// nested members that need a dotted or indexed name use FIELD directly.
#define FIELD(name, expr) MakeField(name, [](DriverDevmode& d) -> auto& { return d.expr; })
#define PUB(m) FIELD(#m, Public.m)
#define PRV(m) FIELD(#m, Private.m)

// Every member of the record, reserved ones included, under the names the
// script uses.
const std::vector<Field>& Fields() {
  // Built once; the order does not matter, because the coverage test sorts by offset and the
  // exchange tests visit every entry.
  static const std::vector<Field> fields = {
      PUB(dmDeviceName), PUB(dmSpecVersion), PUB(dmDriverVersion), PUB(dmSize), PUB(dmDriverExtra),
      PUB(dmFields), PUB(dmOrientation), PUB(dmPaperSize), PUB(dmPaperLength), PUB(dmPaperWidth),
      PUB(dmScale), PUB(dmCopies), PUB(dmDefaultSource), PUB(dmPrintQuality), PUB(dmColor),
      PUB(dmDuplex), PUB(dmYResolution), PUB(dmTTOption), PUB(dmCollate), PUB(dmFormName),
      PUB(dmLogPixels), PUB(dmBitsPerPel), PUB(dmPelsWidth), PUB(dmPelsHeight), PUB(dmNup),
      PUB(dmDisplayFrequency), PUB(dmICMMethod), PUB(dmICMIntent), PUB(dmMediaType),
      PUB(dmDitherType), PUB(dmReserved1), PUB(dmReserved2), PUB(dmPanningWidth),
      PUB(dmPanningHeight),

      PRV(UDdwFinishingMode), PRV(PagesPerSheet), PRV(NupColumns), PRV(NupRows), PRV(NupOrder),
      PRV(UDdwPageBorder), PRV(UDmultipage), PRV(Reserved0x01C), PRV(UDdwSignature),
      PRV(BookletFlags), PRV(Reserved0x028), PRV(OutputPaperId), PRV(FitToPageFlags),
      PRV(OutputPaperWidth), PRV(OutputPaperLength), PRV(Reserved0x03C), PRV(UDPreview),
      PRV(PosterTiles), PRV(UDCstmX), PRV(UDCstmY), PRV(PosterFlags), PRV(UDdwRegistColor),
      PRV(UDOverlapWidth), PRV(UDEnlarge), PRV(Reserved0x060), PRV(Reserved0x064),

      PRV(LayoutExtraFlag), PRV(DevicePatternFlags), PRV(Reserved0x0BA), PRV(UDDizaling),
      PRV(DitherLevel), PRV(UDDarkness), PRV(PageTurnFlags), PRV(PageStartValue),
      PRV(Reserved0x0D0), PRV(ColorOptionFlags), PRV(UDContrast), PRV(ImageOption),
      PRV(CustomPaperWidth), PRV(CustomPaperLength), PRV(UDExpand), PRV(NupOrderCode),
      PRV(PageBorderCopy), PRV(HbrMode), PRV(ReservedOne), PRV(UDfUserDefPaper), PRV(LowResOption),
      PRV(JobOptionValue), PRV(UDPrDensity), PRV(MediaTypeId), PRV(Reserved0x0EF), PRV(PaperOption),
      PRV(FeedOption), PRV(UDfPaperKind), PRV(UDfHbrMode), PRV(Reserved0x0F8), PRV(UDTonerSave),

      PRV(WatermarkFlags), PRV(WatermarkName), PRV(WatermarkText), PRV(WatermarkFaceName),
      PRV(Reserved0x1E6), PRV(Reserved0x1E8), PRV(WatermarkSize), PRV(WatermarkAngle),
      PRV(Reserved0x22A), PRV(WatermarkColor), PRV(WatermarkXOffset), PRV(WatermarkYOffset),
      PRV(WatermarkItalic), PRV(Reserved0x236), PRV(WatermarkWeight), PRV(WatermarkStyle),
      PRV(WatermarkPlacement), PRV(WatermarkAnchor), PRV(Reserved0x242), PRV(Reserved0x244),
      PRV(Reserved0x246),

      PRV(AutoTraySwitch), PRV(UDbDotpen), PRV(LandscapeDirection), PRV(JobOptionFlag),
      PRV(ScaleFieldOff), PRV(UDPrintMode), PRV(FontSubstitutionOn), PRV(PrintModeCode),
      PRV(ModelName), PRV(AvailableMemory), PRV(BindingOption), PRV(BindingArea),
      PRV(UDBandArea_Nup), PRV(UDBandArea_BookLet), PRV(BindingWidth), PRV(UDBandWidth_Nup),
      PRV(UDBandWidth_BookLet), PRV(ColorFlag), PRV(BlackFinishMode), PRV(ColorOption),
      PRV(StandardColorMode), PRV(UDhalftone), PRV(ColorAdjustMode), PRV(UDcoloradjust),
      PRV(UDcoloradjustOpt), PRV(ColorSettingSource), PRV(ColorSettingId), PRV(UDColorDarkness),
      PRV(UDColorContrast), PRV(UDbIgnoreAPScale), PRV(Reserved0x2C4), PRV(UDwJobType),
      PRV(UDOutputBin), PRV(DeviceOption), PRV(UDUiQuality), PRV(SourceOption), PRV(ColorModeCode),
      PRV(Reserved0x2D2),

      PRV(JobPin), PRV(JobName), PRV(PromptJobName), PRV(SecureJobFlags), PRV(BandingFlag),
      PRV(BlackFinishCode), FIELD("OverlayIds[0]", Private.OverlayIds[0]),
      FIELD("OverlayIds[1]", Private.OverlayIds[1]), FIELD("OverlayIds[2]", Private.OverlayIds[2]),
      FIELD("OverlayIds[3]", Private.OverlayIds[3]), PRV(SavedSettingMark), PRV(ColorPageFlag),
      PRV(CollateFlag), PRV(UDColorProcessMode), PRV(UDImageThinOut), PRV(PortraitTurned),
      PRV(DetailFlags), PRV(BlackFinishFlags), PRV(AdvancedNumber), PRV(UDfOverPrint),
      PRV(FinishingFlags),

      FIELD("DataFileVersions.InitDataFile2Ver", Private.DataFileVersions.InitDataFile2Ver),
      FIELD("DataFileVersions.InitDataFile3Ver", Private.DataFileVersions.InitDataFile3Ver),
      FIELD("DataFileVersions.DefaultFileVer", Private.DataFileVersions.DefaultFileVer),
      FIELD("DataFileVersions.CustomFileVer", Private.DataFileVersions.CustomFileVer),
      FIELD("DataFileVersions.Reserved", Private.DataFileVersions.Reserved),
      PRV(UDCoverPrint), PRV(CoverSourceId), PRV(UDCoverPrintThick), PRV(CoverOption),
      PRV(CoverOptionExtra), PRV(UDMPFisManual), PRV(EnvDocContents), PRV(EnvWarningDisplay),
      PRV(UDFreeHdd_General32), PRV(UDFreeMem_General32), PRV(UDFreeGdi_General32),
      PRV(UDFreeHdd_DTP32), PRV(UDFreeMem_DTP32), PRV(UDFreeGdi_DTP32), PRV(SavedSettingIndex),
      PRV(SavedSettingName), PRV(UDDriverSetting_Pinfof), PRV(UDEnableEnv),
      PRV(PrimaryColorCommands), PRV(PrimaryColorCommandsLength), PRV(SecondaryColorCommands),
      PRV(SecondaryColorCommandsLength), PRV(FeedFlags), PRV(Reserved0x5CE), PRV(UDColorDensity),
      PRV(UDVuzedIvori), PRV(UDBlankPaper_Skip), PRV(WatermarkEntryOption), PRV(UDDispType),
      PRV(UDIgnoreDCS), PRV(UDMonoStupDlg), PRV(JobColorModeCode), PRV(Reserved0x5E6),
      PRV(UDTrueBk_TonerSave), PRV(ApplicationName),
  };
  return fields;
}

size_t OffsetOf(const Field& f) {
  // A static probe gives every field address a common base; subtracting it yields the member's
  // byte offset in the record.
  static DriverDevmode probe;
  return static_cast<size_t>(static_cast<unsigned char*>(f.address(probe)) -
                             reinterpret_cast<unsigned char*>(&probe));
}

// The table must reach every byte exactly once, or a member would escape both
// directions of the exchange.
TEST(DevmodeLayout, FieldTableCoversEveryByteOnce) {
  std::vector<std::pair<size_t, const Field*>> byOffset;
  for (const Field& f : Fields()) byOffset.emplace_back(OffsetOf(f), &f);
  // After sorting, each member must start exactly where the previous one ended: a gap shows as
  // offset > at, and an overlap or duplicate entry as offset < at, each reported under the
  // member's name.
  std::sort(byOffset.begin(), byOffset.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  size_t at = 0;
  for (const auto& [offset, field] : byOffset) {
    EXPECT_EQ(offset, at) << field->name;
    at = offset + field->size;
  }
  // The last member must end at the record size, so trailing bytes cannot go uncovered.
  EXPECT_EQ(at, kDriverDevmodeSize);
}

TEST(DevmodeLayout, GoldenRuleGivesDistinctValuesPerType) {
  DriverDevmode a{};
  // Fills each member with its golden value, then checks it against the rule of every other
  // non-reserved member of the same size. A collision would let a member read at a neighbour's
  // offset pass unnoticed.
  for (const Field& f : Fields()) f.fill(f.name, f.address(a));
  // Checking each member against every other member's rule: only its own passes.
  for (const Field& f : Fields()) {
    // Arrays and anything wider than 4 bytes are left out of the cross-check; only scalar words
    // are compared.
    if (IsReservedName(f.name) || f.size > 4) continue;
    for (const Field& g : Fields()) {
      if (&g == &f || g.size != f.size || IsReservedName(g.name)) continue;
      // g.check applies g's type and name to f's bytes, so same-size pairs that differ only in
      // signedness are compared as well.
      EXPECT_FALSE(g.check(g.name, f.address(a)).empty()) << f.name << " carries the value of " << g.name;
    }
  }
}

TEST(DevmodeLayout, SavedSettingCountSharesTheNamesLastUnit) {
  DriverDevmode d{};
  // Each byte of the name becomes 0x41, so every unit is nonzero until the terminator is set on
  // the next line.
  std::memset(d.Private.SavedSettingName, 0x41, sizeof(d.Private.SavedSettingName));
  d.Private.SavedSettingName[31] = u'\0';
  d.Private.SetSavedSettingCount(-2);
  auto* raw = reinterpret_cast<const unsigned char*>(&d.Private);
  // -2 as a 16-bit value is 0xFFFE, expected here as FE then FF at Private offsets 962 and 963;
  // the neighbouring bytes must stay zero.
  EXPECT_EQ(raw[962], 0xFE);
  EXPECT_EQ(raw[963], 0xFF);
  EXPECT_EQ(raw[961], 0x00);  // the name's terminator stays
  EXPECT_EQ(raw[964], 0x00);  // UDDriverSetting_Pinfof untouched
  // The getter must return the signed value and not 65534.
  EXPECT_EQ(d.Private.SavedSettingCount(), -2);
  d.Private.SetSavedSettingCount(16);
  EXPECT_EQ(d.Private.SavedSettingCount(), 16);
}

TEST(DevmodeLayout, PrivateOfIsRightBehindThePublicPart) {
  DriverDevmode d{};
  // Both the non-const and the const overload must land on the private part that follows the
  // public one in the same record.
  EXPECT_EQ(PrivateOf(&d.Public), &d.Private);
  const DEVMODEW* constPublic = &d.Public;
  EXPECT_EQ(PrivateOf(constPublic), &d.Private);
}

// The file exchange runs only under the CTest steps that provide the paths.
const char* PathFromEnvironment(const char* variable) {
  const char* path = std::getenv(variable);
  // An unset variable and an empty one are treated the same, and either one skips the test.
  return path != nullptr && *path != '\0' ? path : nullptr;
}

TEST(DevmodeGoldenFile, ReadsEveryFieldThroughItsName) {
  const char* path = PathFromEnvironment("KTRV_DEVMODE_GOLDEN");
  if (path == nullptr) GTEST_SKIP() << "KTRV_DEVMODE_GOLDEN not set (run through CTest)";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path;
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The size is checked before the memcpy below, so a short file fails instead of being read past
  // its end.
  ASSERT_EQ(bytes.size(), kDriverDevmodeSize);
  // Left uninitialised because the memcpy overwrites every byte.
  DriverDevmode d;
  std::memcpy(&d, bytes.data(), sizeof d);
  for (const Field& f : Fields()) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(f.check(f.name, f.address(d)), "");
  }
  // The model name is given in another letter case, so this also checks that the golden header and
  // ModelName make the record identify.
  EXPECT_TRUE(IsDriverDevmode(&d.Public, sizeof d, u"SAMPLE colour printer"));
}

TEST(DevmodeGoldenFile, WritesEveryFieldThroughItsName) {
  const char* path = PathFromEnvironment("KTRV_DEVMODE_OUT");
  if (path == nullptr) GTEST_SKIP() << "KTRV_DEVMODE_OUT not set (run through CTest)";
  auto d = std::make_unique<DriverDevmode>();
  // Zeroing first means any padding the table did not reach would still be written as zeros.
  std::memset(d.get(), 0, sizeof *d);
  for (const Field& f : Fields()) f.fill(f.name, f.address(*d));
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  ASSERT_TRUE(out) << path;
  out.write(reinterpret_cast<const char*>(d.get()), sizeof *d);
  out.close();
  // Checked after close so a failed flush is reported too.
  ASSERT_TRUE(out.good()) << path;
}

// Identity rule. Each case holds exactly availableBytes on the heap, so that a
// read past what the caller holds trips the address sanitizer.
struct IdentityCase {
  const char* title;
  // Applied to the fully built record before it is copied into the held buffer.
  void (*change)(DriverDevmode&);
  // The number of bytes the heap buffer holds, also passed to IsDriverDevmode as the caller's
  // size.
  size_t available;
  // The name compared with the record's ModelName.
  const char16_t* modelName;
  bool expected;
};

// Lets gtest show the case title when it prints a parameter.
void PrintTo(const IdentityCase& c, std::ostream* os) { *os << c.title; }

void Nothing(DriverDevmode&) {}

// Read together, the cases show that a 220-byte public part plus at least 664 private bytes is
// accepted only when all claimed bytes are held. A dmDriverExtra above the full private size is
// still accepted, and 663 private bytes, a wrong header word, or an unterminated name is rejected.
const IdentityCase kIdentityCases[] = {
    {"a full built record", Nothing, kDriverDevmodeSize, kModelName, true},
    {"model name in another case", Nothing, kDriverDevmodeSize, u"sample COLOUR printer", true},
    {"another model", Nothing, kDriverDevmodeSize, u"Sample Colour Printer 2", false},
    {"a model whose name is a prefix", Nothing, kDriverDevmodeSize, u"Sample Colour", false},
    {"empty model name", Nothing, kDriverDevmodeSize, u"", false},
    {"dmDriverExtra 664 with exactly its bytes",
     [](DriverDevmode& d) { d.Public.dmDriverExtra = 664; }, 884, kModelName, true},
    {"dmDriverExtra 663", [](DriverDevmode& d) { d.Public.dmDriverExtra = 663; }, kDriverDevmodeSize,
     kModelName, false},
    {"dmDriverExtra beyond the full private size",
     [](DriverDevmode& d) { d.Public.dmDriverExtra = 1700; }, 220 + 1700, kModelName, true},
    {"dmSpecVersion 0x400", [](DriverDevmode& d) { d.Public.dmSpecVersion = 0x400; }, kDriverDevmodeSize,
     kModelName, false},
    {"dmDriverVersion 0x501", [](DriverDevmode& d) { d.Public.dmDriverVersion = 0x501; },
     kDriverDevmodeSize, kModelName, false},
    {"dmSize 188", [](DriverDevmode& d) { d.Public.dmSize = 188; }, kDriverDevmodeSize, kModelName, false},
    {"dmSize 212", [](DriverDevmode& d) { d.Public.dmSize = 212; }, kDriverDevmodeSize, kModelName, false},
    {"one byte fewer than the record claims", Nothing, kDriverDevmodeSize - 1, kModelName, false},
    {"664-byte private part one byte short",
     [](DriverDevmode& d) { d.Public.dmDriverExtra = 664; }, 883, kModelName, false},
    {"only the public part", Nothing, 220, kModelName, false},
    {"not even the size words", Nothing, 70, kModelName, false},
    {"unterminated model name",
     [](DriverDevmode& d) {
       // Leaves no terminator anywhere in the name array.
       std::fill(std::begin(d.Private.ModelName), std::end(d.Private.ModelName), u'A');
       d.Public.dmDriverExtra = 664;
     },
     884, u"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", false},
    {"31-character model name", [](DriverDevmode& d) {
       // Leaves the last unit for the terminator, giving the longest name that still ends in
       // place.
       std::fill(std::begin(d.Private.ModelName), std::end(d.Private.ModelName) - 1, u'A');
       d.Private.ModelName[31] = u'\0';
     },
     kDriverDevmodeSize, u"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true},
};

class IdentityRule : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(IdentityRule, DecidesWhetherTheRecordIsOurs) {
  const IdentityCase& c = GetParam();
  auto built = std::make_unique<DriverDevmode>();
  std::memset(built.get(), 0, sizeof *built);
  // A header that identifies, with the full private size; each case then changes one thing.
  built->Public.dmSize = 220;
  built->Public.dmSpecVersion = kDevmodeSpecVersion;
  built->Public.dmDriverVersion = kDevmodeDriverVersion;
  built->Public.dmDriverExtra = kPrivateDevmodeSize;
  // Copying the whole array copies kModelName's terminator as well.
  std::copy(std::begin(kModelName), std::end(kModelName), built->Private.ModelName);
  c.change(*built);

  // Exactly c.available bytes, so any read beyond what the caller claims to hold trips the address
  // sanitizer.
  std::unique_ptr<unsigned char[]> held(new unsigned char[c.available]);
  std::memset(held.get(), 0, c.available);
  // When c.available exceeds the record, as in the 220 + 1700 case, the extra bytes stay zero from
  // the memset.
  std::memcpy(held.get(), built.get(), std::min(c.available, sizeof *built));
  const auto* dm = reinterpret_cast<const DEVMODEW*>(held.get());
  EXPECT_EQ(IsDriverDevmode(dm, c.available, c.modelName), c.expected);
}

// gtest allows only alphanumerics and underscores in parameter names, so "dmSize 188" becomes
// "dmSize188"; the titles must stay distinct after the cut.
INSTANTIATE_TEST_SUITE_P(Cases, IdentityRule, ::testing::ValuesIn(kIdentityCases),
                         [](const ::testing::TestParamInfo<IdentityCase>& info) {
                           std::string name;
                           for (const char* p = info.param.title; *p; ++p) {
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

TEST(IdentityRuleArguments, NullArgumentsAreNotOurs) {
  DriverDevmode d{};
  // Both null arguments must yield false without being dereferenced.
  EXPECT_FALSE(IsDriverDevmode(nullptr, kDriverDevmodeSize, kModelName));
  EXPECT_FALSE(IsDriverDevmode(&d.Public, sizeof d, nullptr));
}

}  // namespace
