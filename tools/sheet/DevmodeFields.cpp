/*
 * Builds a table of a driver DEVMODE's members (name, byte offset, size and how to show the value)
 * and uses it to list what differs between two DEVMODEs. DevmodeFields builds the table once, on
 * its first call, and keeps it in a function-local static. ChangedFields walks that table,
 * compares each member's bytes, and formats each differing member through Value as "name: old ->
 * new". The member marked secret is masked instead of formatted. The offsets come from offsetof on
 * DriverDevmode's Public and Private parts, so the table follows that struct's layout.
 */
#include "DevmodeFields.h"

#include <cstring>
#include <type_traits>

#include "platform/WinString.h"

namespace {

// Chooses how a member is shown from its declared type: signed or unsigned integers, char16_t
// arrays as text, and any other type as raw bytes.
template <typename T>
constexpr DevmodeField::Kind KindOf() {
  if constexpr (std::is_integral_v<T>) return std::is_signed_v<T> ? DevmodeField::kSigned : DevmodeField::kUnsigned;
  if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char16_t>) return DevmodeField::kText;
  return DevmodeField::kBytes;
}

// The offset is the part's offset in DriverDevmode plus the member's offset in the part. secret
// starts false and is set only after the whole table is built.
#define KTRV_FIELD(part, member, name)                                                                   \
  DevmodeField {                                                                                         \
    name, offsetof(DriverDevmode, part) + offsetof(decltype(DriverDevmode::part), member),               \
        sizeof(DriverDevmode::part.member), KindOf<decltype(DriverDevmode::part.member)>(), false        \
  }
#define PUB(m) KTRV_FIELD(Public, m, #m)
#define PRV(m) KTRV_FIELD(Private, m, #m)

// Formats the f.size bytes at p by the field's kind.
std::string Value(const DevmodeField& f, const BYTE* p) {
  switch (f.kind) {
    case DevmodeField::kSigned:
    case DevmodeField::kUnsigned: {
      long long v = 0;
      unsigned long long u = 0;
      // Fills the low bytes of u, which on little-endian Windows gives the member's value; f.size
      // must not exceed 8.
      std::memcpy(&u, p, f.size);
      if (f.kind == DevmodeField::kSigned) {
        // Sign-extends from the member's width: for a 2-byte 0xFFFE, shift is 48, u << 48 puts its
        // top bit at bit 63, and the arithmetic shift back gives -2.
        const int shift = static_cast<int>(64 - 8 * f.size);
        v = static_cast<long long>(u << shift) >> shift;
        return std::to_string(v);
      }
      char hex[24];
      // Unsigned members of 2 or more bytes are shown in hex (0x0100 gives "0x100"); 1-byte
      // members are shown in decimal. The 24-char buffer holds "0x" plus 16 hex digits.
      std::snprintf(hex, sizeof hex, f.size >= 2 ? "0x%llX" : "%llu", u);
      return hex;
    }
    case DevmodeField::kText: {
      // The member's length in bytes halves to char16_t units; the text is cut at the first NUL,
      // or kept whole when there is none.
      std::u16string text(reinterpret_cast<const char16_t*>(p), f.size / 2);
      text = text.substr(0, text.find(u'\0'));
      return "\"" + platform::Utf16ToUtf8(text) + "\"";
    }
    // Byte blobs show only their size, such as "(16 bytes)".
    default: return "(" + std::to_string(f.size) + " bytes)";
  }
}

}  // namespace

const std::vector<DevmodeField>& DevmodeFields() {
  // The lambda runs only on the first call; later calls return the same vector.
  static const std::vector<DevmodeField> fields = [] {
    std::vector<DevmodeField> f = {
        PUB(dmDeviceName), PUB(dmSpecVersion), PUB(dmDriverVersion), PUB(dmSize), PUB(dmDriverExtra), PUB(dmFields),
        PUB(dmOrientation), PUB(dmPaperSize), PUB(dmPaperLength), PUB(dmPaperWidth), PUB(dmScale), PUB(dmCopies),
        PUB(dmDefaultSource), PUB(dmPrintQuality), PUB(dmColor), PUB(dmDuplex), PUB(dmYResolution), PUB(dmTTOption),
        PUB(dmCollate), PUB(dmFormName), PUB(dmLogPixels), PUB(dmBitsPerPel), PUB(dmPelsWidth), PUB(dmPelsHeight),
        PUB(dmNup), PUB(dmDisplayFrequency), PUB(dmICMMethod), PUB(dmICMIntent), PUB(dmMediaType), PUB(dmDitherType),
        PUB(dmReserved1), PUB(dmReserved2), PUB(dmPanningWidth), PUB(dmPanningHeight),
        PRV(UDdwFinishingMode), PRV(PagesPerSheet), PRV(NupColumns), PRV(NupRows), PRV(NupOrder), PRV(UDdwPageBorder),
        PRV(UDmultipage), PRV(UDdwSignature), PRV(BookletFlags), PRV(OutputPaperId), PRV(FitToPageFlags),
        PRV(OutputPaperWidth), PRV(OutputPaperLength), PRV(UDPreview), PRV(PosterTiles), PRV(UDCstmX), PRV(UDCstmY),
        PRV(PosterFlags), PRV(UDdwRegistColor), PRV(UDOverlapWidth), PRV(UDEnlarge), PRV(LayoutExtraFlag),
        PRV(DevicePatternFlags), PRV(UDDizaling), PRV(DitherLevel), PRV(UDDarkness), PRV(PageTurnFlags),
        PRV(PageStartValue), PRV(ColorOptionFlags), PRV(UDContrast), PRV(ImageOption), PRV(CustomPaperWidth),
        PRV(CustomPaperLength), PRV(UDExpand), PRV(NupOrderCode), PRV(PageBorderCopy), PRV(HbrMode),
        PRV(UDfUserDefPaper), PRV(LowResOption), PRV(JobOptionValue), PRV(UDPrDensity), PRV(MediaTypeId),
        PRV(PaperOption), PRV(FeedOption), PRV(UDfPaperKind), PRV(UDfHbrMode), PRV(UDTonerSave), PRV(WatermarkFlags),
        PRV(WatermarkName), PRV(WatermarkText), PRV(WatermarkFaceName), PRV(WatermarkSize), PRV(WatermarkAngle),
        PRV(WatermarkColor), PRV(WatermarkXOffset), PRV(WatermarkYOffset), PRV(WatermarkItalic), PRV(WatermarkWeight),
        PRV(WatermarkStyle), PRV(WatermarkPlacement), PRV(WatermarkAnchor), PRV(AutoTraySwitch), PRV(UDbDotpen),
        PRV(LandscapeDirection), PRV(JobOptionFlag), PRV(ScaleFieldOff), PRV(UDPrintMode), PRV(FontSubstitutionOn),
        PRV(PrintModeCode), PRV(ModelName), PRV(AvailableMemory), PRV(BindingOption), PRV(BindingArea),
        PRV(UDBandArea_Nup), PRV(UDBandArea_BookLet), PRV(BindingWidth), PRV(UDBandWidth_Nup),
        PRV(UDBandWidth_BookLet), PRV(ColorFlag), PRV(BlackFinishMode), PRV(ColorOption), PRV(StandardColorMode),
        PRV(UDhalftone), PRV(ColorAdjustMode), PRV(UDcoloradjust), PRV(UDcoloradjustOpt), PRV(ColorSettingSource),
        PRV(ColorSettingId), PRV(UDColorDarkness), PRV(UDColorContrast), PRV(UDbIgnoreAPScale), PRV(UDwJobType),
        PRV(UDOutputBin), PRV(DeviceOption), PRV(UDUiQuality), PRV(SourceOption), PRV(ColorModeCode), PRV(JobPin),
        PRV(JobName), PRV(PromptJobName), PRV(SecureJobFlags), PRV(BandingFlag), PRV(BlackFinishCode),
        PRV(OverlayIds), PRV(SavedSettingMark), PRV(ColorPageFlag), PRV(CollateFlag), PRV(UDColorProcessMode),
        PRV(UDImageThinOut), PRV(PortraitTurned), PRV(DetailFlags), PRV(BlackFinishFlags), PRV(AdvancedNumber),
        PRV(UDfOverPrint), PRV(FinishingFlags), PRV(DataFileVersions), PRV(UDCoverPrint), PRV(CoverSourceId),
        PRV(UDCoverPrintThick), PRV(CoverOption), PRV(CoverOptionExtra), PRV(UDMPFisManual), PRV(EnvDocContents),
        PRV(EnvWarningDisplay), PRV(SavedSettingIndex), PRV(SavedSettingName), PRV(UDDriverSetting_Pinfof),
        PRV(UDEnableEnv), PRV(PrimaryColorCommands), PRV(PrimaryColorCommandsLength), PRV(SecondaryColorCommands),
        PRV(SecondaryColorCommandsLength), PRV(FeedFlags), PRV(UDColorDensity), PRV(UDVuzedIvori),
        PRV(UDBlankPaper_Skip), PRV(WatermarkEntryOption), PRV(UDDispType), PRV(UDIgnoreDCS), PRV(UDMonoStupDlg),
        PRV(JobColorModeCode), PRV(UDTrueBk_TonerSave), PRV(ApplicationName)};
    // The match is by name, so only the member named JobPin is masked in ChangedFields.
    for (DevmodeField& field : f) field.secret = std::strcmp(field.name, "JobPin") == 0;
    return f;
  }();
  return fields;
}

// Lines come out in table order, one for each member whose bytes differ at all; identical DEVMODEs
// give an empty list.
std::vector<std::string> ChangedFields(const DriverDevmode& before, const DriverDevmode& after) {
  const auto* a = reinterpret_cast<const BYTE*>(&before);
  const auto* b = reinterpret_cast<const BYTE*>(&after);
  std::vector<std::string> lines;
  for (const DevmodeField& f : DevmodeFields()) {
    if (std::memcmp(a + f.offset, b + f.offset, f.size) == 0) continue;
    // A secret member reports only that it changed, never its old or new value.
    lines.push_back(f.secret ? std::string(f.name) + ": ****"
                             : std::string(f.name) + ": " + Value(f, a + f.offset) + " -> " + Value(f, b + f.offset));
  }
  return lines;
}
