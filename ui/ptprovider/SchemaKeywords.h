// The provider's vocabulary: the Print Schema namespaces, the KeywordTable
// of every name it writes or reads, and the rows that tie each feature's
// options to DEVMODE values (papers, sources, media types, duplex,
// resolutions). Constant data: nothing here changes at run time.
//
// Keyword texts are found by index; the rows name theirs through Keyword(),
// which resolves a text to its index when the program is compiled, so a
// misspelt keyword does not build.
#pragma once

#include <cstdint>
#include <string_view>

#include "PrintTicketProviderClass.h"
#include "platform/WinTypes.h"

inline constexpr const WCHAR* kPsfUri = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr const WCHAR* kPskUri = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
inline constexpr const WCHAR* kXsiUri = u"http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const WCHAR* kXsdUri = u"http://www.w3.org/2001/XMLSchema";

inline constexpr int kKeywordCount = 207;
inline constexpr const WCHAR* KeywordTable[kKeywordCount] = {
    u"", kPsfUri, kPskUri, PrivateNamespaceUri, kXsiUri, kXsdUri, u"PrintCapabilities", u"PrintTicket",
    u"Feature", u"Option", u"ParameterDef", u"ParameterInit", u"ParameterRef", u"Property", u"ScoredProperty",
    u"Value", u"SelectionType", u"DataType", u"UnitType", u"DefaultValue", u"MaxLength", u"MinLength",
    u"MaxValue", u"MinValue", u"Multiple", u"Mandatory", u"IdentityOption", u"DisplayName", u"DisplayUI",
    u"None", u"PickOne", u"PickMany", u"Unconditional", u"Conditional", u"Optional", u"Show", u"Hide", u"True",
    u"False", u"name", u"constrained", u"type", u"QName", u"string", u"integer", u"decimal", u"characters",
    u"copies", u"degrees", u"microns", u"percent", u"points", u"sRGB", u"base64", u"PageDevmodeSnapshot",
    u"PageMediaSize", u"ISOA3", u"ISOA4", u"ISOA5", u"ISOA6", u"JISB4", u"JISB5", u"User0000000DMPAPER_B6",
    u"NorthAmericaLetter", u"NorthAmericaLegal", u"User0000000268", u"OtherMetricFolio",
    u"NorthAmericaExecutive", u"NorthAmericaTabloid", u"User0000000269", u"NorthAmericaTabloidExtra",
    u"User0000000266", u"User0000000267", u"JapanHagakiPostcard", u"JapanDoubleHagakiPostcardRotated",
    u"JapanChou3Envelope", u"JapanChou4Envelope", u"JapanYou4Envelope", u"JapanKaku2Envelope",
    u"JapanKaku3Envelope", u"User0000000259", u"User0000000271", u"ISODLEnvelope", u"ISOC4Envelope",
    u"ISOC5Envelope", u"ISOC6Envelope", u"NorthAmericaNumber9Envelope", u"NorthAmericaNumber10Envelope",
    u"NorthAmericaMonarchEnvelope", u"NorthAmericaStatement", u"User0000000270", u"User0000000275",
    u"User0000000276", u"User0000000277", u"User0000000278", u"User0000000279", u"User0000000280",
    u"User0000000281", u"User0000000282", u"User0000000283", u"User0000000DMPAPER_NAGAGATA40",
    u"User0000000DMPAPER_B6_HALF", u"User0000000256", u"MediaSizeWidth", u"MediaSizeHeight",
    u"PageMediaSizeMediaSizeWidth", u"PageMediaSizeMediaSizeHeight", u"PageImageableSize",
    u"ImageableSizeWidth", u"ImageableSizeHeight", u"ImageableArea", u"OriginWidth", u"OriginHeight",
    u"ExtentWidth", u"ExtentHeight", u"JobInputBin", u"PageInputBin", u"AutoSelect", u"User00000004",
    u"User00000004", u"User0000000257", u"User0000000258", u"Upper", u"User0000000259", u"User0000000260",
    u"User0000000261", u"User0000000262", u"FeedType", u"LongEdgeFeed", u"PageLongEdgeFeed", u"PageMediaType",
    u"None", u"PlainTissue", u"PlainMediumTissue", u"PlainMedium", u"PlainMediumHeavy", u"PlainHeavy",
    u"PlainUltraHeavy", u"LabelMedium", u"LabelHeavy", u"Transparency", u"PlainUltraHeavy2",
    u"PlainUltraHeavy3", u"PlainUltraHeavy4", u"PhotographicGlossy", u"PhotographicGlossyMedium",
    u"PhotographicGlossyUltraHeavy", u"PhotographicGlossyHeavy", u"PhotographicGlossyEnhanced",
    u"UserDefined1", u"UserDefined2", u"UserDefined3", u"UserDefined4", u"UserDefined5", u"UserDefined6",
    u"UserDefined7", u"UserDefined8", u"UserDefined9", u"UserDefined10", u"DocumentDuplex",
    u"JobDuplexAllDocumentsContiguously", u"OneSided", u"TwoSidedLongEdge", u"TwoSidedShortEdge",
    u"TwoSidedLongEdgeManual", u"TwoSidedShortEdgeManual", u"PageResolution", u"X0300Y0300L2", u"X0600Y0600L2",
    u"X0600Y1200L2", u"X0600Y0600L4", u"X1200Y1200L2", u"X1200Y2400L2", u"X1200Y1200L4", u"X0600Y2400L2",
    u"X0600Y0600L16", u"X0600Y0600L32", u"X1200Y0600L16", u"300", u"600", u"1200", u"2400", u"4800", u"2",
    u"4", u"8", u"16", u"32", u"ResolutionX", u"ResolutionY", u"Level", u"JobCopiesAllDocuments",
    u"JobCollateAllDocuments", u"Collated", u"Uncollated", u"PageOrientation", u"Portrait", u"Landscape",
    u"PageOutputColor", u"Color", u"Grayscale", u"DeviceBitsPerPixel", u"DriverBitsPerPixel", u"PageScaling",
    u"CustomSquare", u"Scale", u"PageScalingScale"
};

// The index of a keyword text (the first, for the three texts listed twice).
consteval int Keyword(std::u16string_view text) {
  for (int i = 0; i < kKeywordCount; ++i)
    if (std::u16string_view(KeywordTable[i]) == text) return i;
  throw "not a keyword of the table";
}

// Namespaces by their KeywordTable index.
enum SchemaNs : uint8_t { kNsPsf = 1, kNsPsk = 2, kNsPrivate = 3, kNsXsi = 4, kNsXsd = 5 };

inline const WCHAR* KeywordText(int index) { return index >= 0 && index < kKeywordCount ? KeywordTable[index] : u""; }
inline const WCHAR* NamespaceUri(SchemaNs ns) { return KeywordTable[ns]; }

// A named thing in a namespace: a feature, option, property or parameter.
struct SchemaName {
  int16_t keyword;
  SchemaNs ns;
  const WCHAR* Text() const { return KeywordText(keyword); }
  const WCHAR* Uri() const { return NamespaceUri(ns); }
};

// ---- Features and parameters, with the string id of their display name (0: none) ----

struct FeatureRow {
  SchemaName name;
  uint16_t displayId;
};

enum FeatureIndex : int {
  kFeaturePageDevmodeSnapshot,
  kFeaturePageMediaSize,
  kFeaturePageMediaSizeMediaSizeWidth,
  kFeaturePageMediaSizeMediaSizeHeight,
  kFeatureJobInputBin,
  kFeaturePageLongEdgeFeed,
  kFeaturePageMediaType,
  kFeatureJobDuplexAllDocumentsContiguously,
  kFeaturePageResolution,
  kFeatureJobCopiesAllDocuments,
  kFeatureJobCollateAllDocuments,
  kFeaturePageOrientation,
  kFeaturePageScaling,
  kFeaturePageScalingScale,
  kFeaturePageOutputColor,
  kFeatureCount
};

inline constexpr FeatureRow FeatureRows[kFeatureCount] = {
    {{Keyword(u"PageDevmodeSnapshot"), kNsPrivate}, 0},
    {{Keyword(u"PageMediaSize"), kNsPsk}, 20011},
    {{Keyword(u"PageMediaSizeMediaSizeWidth"), kNsPsk}, 0},
    {{Keyword(u"PageMediaSizeMediaSizeHeight"), kNsPsk}, 0},
    {{Keyword(u"JobInputBin"), kNsPsk}, 20012},
    {{Keyword(u"PageLongEdgeFeed"), kNsPrivate}, 0},
    {{Keyword(u"PageMediaType"), kNsPsk}, 20013},
    {{Keyword(u"JobDuplexAllDocumentsContiguously"), kNsPsk}, 20090},
    {{Keyword(u"PageResolution"), kNsPsk}, 20091},
    {{Keyword(u"JobCopiesAllDocuments"), kNsPsk}, 20101},
    {{Keyword(u"JobCollateAllDocuments"), kNsPsk}, 20102},
    {{Keyword(u"PageOrientation"), kNsPsk}, 20103},
    {{Keyword(u"PageScaling"), kNsPsk}, 20108},
    {{Keyword(u"PageScalingScale"), kNsPsk}, 0},
    {{Keyword(u"PageOutputColor"), kNsPsk}, 20135},
};

// ---- Options ------------------------------------------------------------------------------

struct PaperOptionRow {
  SchemaName name;
  int16_t paperId;  // dmPaperSize
};
inline constexpr int kPaperOptionCount = 43;
extern const PaperOptionRow PaperOptionRows[kPaperOptionCount];

// JobInputBin: every source id without a row of its own is AutoSelect.
struct SourceOptionRow {
  int16_t sourceId;  // dmDefaultSource
  SchemaName name;
};
inline constexpr int kSourceOptionCount = 9;
extern const SourceOptionRow SourceOptionRows[kSourceOptionCount];  // row 0: AutoSelect, source 7

// PageMediaType; row 0 (None, id 0) also stands for every id without a row.
struct MediaTypeOptionRow {
  SchemaName name;
  int16_t mediaTypeId;  // the private media-type id
};
inline constexpr int kMediaTypeOptionCount = 17;
extern const MediaTypeOptionRow MediaTypeOptionRows[kMediaTypeOptionCount];

struct DuplexOptionRow {
  SchemaName name;
  uint16_t displayId;
  int16_t dmDuplex;
};
inline constexpr int kDuplexOptionCount = 5;
extern const DuplexOptionRow DuplexOptionRows[kDuplexOptionCount];

// PageResolution, indexed by the model's QualityType values; rows 4 and 6
// are empty (keyword 0). All keywords are private; X, Y and Level are
// written as the scored properties ns0000:ResolutionX, ResolutionY, Level.
struct ResolutionOptionRow {
  int16_t keyword;
  uint16_t displayId;
  int16_t x, y, level;
  bool Empty() const { return keyword == 0; }
};
inline constexpr int kResolutionOptionCount = 13;
extern const ResolutionOptionRow ResolutionOptionRows[kResolutionOptionCount];

// The features of two public options, in this order. The colour options
// carry their bits per pixel.
struct TwoOptionRow {
  int16_t keyword;  // psk
  uint16_t displayId;
  const WCHAR* bitsPerPixel;  // PageOutputColor only
};
struct TwoOptionFeature {
  FeatureIndex feature;
  TwoOptionRow options[2];
};
inline constexpr TwoOptionFeature kCollateOptions = {
    kFeatureJobCollateAllDocuments, {{Keyword(u"Uncollated"), 20001, nullptr}, {Keyword(u"Collated"), 20002, nullptr}}};
inline constexpr TwoOptionFeature kOrientationOptions = {
    kFeaturePageOrientation, {{Keyword(u"Portrait"), 20104, nullptr}, {Keyword(u"Landscape"), 20105, nullptr}}};
inline constexpr TwoOptionFeature kScalingOptions = {
    kFeaturePageScaling, {{Keyword(u"CustomSquare"), 20002, nullptr}, {Keyword(u"None"), 20001, nullptr}}};
inline constexpr TwoOptionFeature kOutputColorOptions = {
    kFeaturePageOutputColor, {{Keyword(u"Grayscale"), 20137, u"8"}, {Keyword(u"Color"), 20136, u"24"}}};

// ---- Mapping between option names and DEVMODE values -------------------------------------
// Names are local parts, compared whole and case-sensitively; the option's
// namespace is never looked at.

// The first paper row of the id, or null.
const PaperOptionRow* FindPaperOptionRow(int paperId);
// The paper id of the first row of that name; else, for a name of exactly 14
// characters whose last four are decimal digits ("User0000000277"), that
// number; else 1 (Letter). A 14-character name with anything but digits
// there is not a number and gives 1 too.
int PaperIdFromOptionName(std::u16string_view name);
// The source's option (AutoSelect for an id without a row of its own).
const SourceOptionRow& SourceOptionName(int sourceId);
// The source of the option name; 7 for any name without a row.
int SourceIdFromOptionName(std::u16string_view name);
// The media type's row (row 0 for an id without one).
const MediaTypeOptionRow& MediaTypeOptionFor(int mediaTypeId);
// The media-type id of the first row of that name, 0 for none.
int MediaTypeIdFromOptionName(std::u16string_view name);
// The dmDuplex value of the first row of that name, 0 for none.
int DuplexFromOptionName(std::u16string_view name);
// The first resolution row of that keyword, -1 for none.
int ResolutionRowFromOptionName(std::u16string_view name);

// Decimal number of a ticket's value text: leading blanks, a sign, then the
// digits up to the first other character; 0 without digits. Saturates at
// the 32-bit range.
int32_t ParseTicketNumber(std::u16string_view text);
