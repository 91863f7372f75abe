/*
 * Holds the tables that pair Print Schema option names with DEVMODE numbers, and the linear
 * look-ups that map between them in both directions. Each row names its keyword through Psk or
 * Own, which fix its namespace. The look-ups compare only the local text, so the first row whose
 * text matches wins. For sources and media types, the fallback a look-up gives for an unknown name
 * equals the id of the row it gives for an unknown id, so unknown values meet at the same row both
 * ways. ParseTicketNumber turns a ticket's value text into a saturated 32-bit number for the
 * ticket readers.
 */
#include "SchemaKeywords.h"

namespace {

// Keyword is consteval, so every row's SchemaName is fixed when the program compiles; the cast to
// int16_t keeps every index, since kKeywordCount is 207.
constexpr SchemaName Psk(int keyword) { return {static_cast<int16_t>(keyword), kNsPsk}; }
constexpr SchemaName Own(int keyword) { return {static_cast<int16_t>(keyword), kNsPrivate}; }

// Compares the whole local name with the keyword's text, case-sensitively; an index outside the
// table reads KeywordText's fallback, never past the array.
bool Is(std::u16string_view name, int keyword) { return name == std::u16string_view(KeywordText(keyword)); }

}  // namespace

// Paper id 269 has two rows: a search by id finds User0000000269 first, so
// NorthAmericaTabloidExtra is read but never written.
const PaperOptionRow PaperOptionRows[kPaperOptionCount] = {
    {Psk(Keyword(u"ISOA3")), 8},
    {Psk(Keyword(u"ISOA4")), 9},
    {Psk(Keyword(u"ISOA5")), 11},
    {Psk(Keyword(u"ISOA6")), 70},
    {Psk(Keyword(u"JISB4")), 12},
    {Psk(Keyword(u"JISB5")), 13},
    {Psk(Keyword(u"NorthAmericaLetter")), 1},
    {Psk(Keyword(u"NorthAmericaLegal")), 5},
    {Own(Keyword(u"User0000000268")), 268},
    {Psk(Keyword(u"OtherMetricFolio")), 14},
    {Psk(Keyword(u"NorthAmericaExecutive")), 7},
    {Psk(Keyword(u"NorthAmericaTabloid")), 3},
    {Own(Keyword(u"User0000000269")), 269},
    {Psk(Keyword(u"NorthAmericaTabloidExtra")), 269},
    {Own(Keyword(u"User0000000266")), 266},
    {Own(Keyword(u"User0000000267")), 267},
    {Psk(Keyword(u"JapanHagakiPostcard")), 43},
    {Psk(Keyword(u"JapanDoubleHagakiPostcardRotated")), 82},
    {Psk(Keyword(u"JapanChou3Envelope")), 73},
    {Psk(Keyword(u"JapanChou4Envelope")), 74},
    {Psk(Keyword(u"JapanYou4Envelope")), 91},
    {Psk(Keyword(u"JapanKaku2Envelope")), 71},
    {Psk(Keyword(u"JapanKaku3Envelope")), 72},
    {Own(Keyword(u"User0000000259")), 259},
    {Own(Keyword(u"User0000000271")), 271},
    {Psk(Keyword(u"ISODLEnvelope")), 27},
    {Psk(Keyword(u"ISOC4Envelope")), 30},
    {Psk(Keyword(u"ISOC5Envelope")), 28},
    {Psk(Keyword(u"ISOC6Envelope")), 31},
    {Psk(Keyword(u"NorthAmericaNumber9Envelope")), 19},
    {Psk(Keyword(u"NorthAmericaNumber10Envelope")), 20},
    {Psk(Keyword(u"NorthAmericaMonarchEnvelope")), 37},
    {Psk(Keyword(u"NorthAmericaStatement")), 6},
    {Own(Keyword(u"User0000000270")), 270},
    {Own(Keyword(u"User0000000276")), 276},
    {Own(Keyword(u"User0000000277")), 277},
    {Own(Keyword(u"User0000000278")), 278},
    {Own(Keyword(u"User0000000279")), 279},
    {Own(Keyword(u"User0000000280")), 280},
    {Own(Keyword(u"User0000000281")), 281},
    {Own(Keyword(u"User0000000282")), 282},
    {Own(Keyword(u"User0000000283")), 283},
    {Own(Keyword(u"User0000000256")), 256},
};

// Unlike the other tables, the id comes first here. Row 0 must stay AutoSelect with source 7:
// SourceOptionName returns that row for an unknown id and SourceIdFromOptionName returns 7 for an
// unknown name, so both directions agree.
const SourceOptionRow SourceOptionRows[kSourceOptionCount] = {
    {7, Psk(Keyword(u"AutoSelect"))},
    {1, Own(Keyword(u"Upper"))},
    {4, Own(Keyword(u"User00000004"))},
    {257, Own(Keyword(u"User0000000257"))},
    {258, Own(Keyword(u"User0000000258"))},
    {259, Own(Keyword(u"User0000000259"))},
    {260, Own(Keyword(u"User0000000260"))},
    {261, Own(Keyword(u"User0000000261"))},
    {262, Own(Keyword(u"User0000000262"))},
};

// Row 0 must stay None with id 0, the fallback of both media-type look-ups; the ids are not in
// order (Transparency's 7 follows LabelHeavy's 11), so the look-ups scan instead of indexing.
const MediaTypeOptionRow MediaTypeOptionRows[kMediaTypeOptionCount] = {
    {Psk(Keyword(u"None")), 0},
    {Own(Keyword(u"PlainTissue")), 1},
    {Own(Keyword(u"PlainMediumTissue")), 2},
    {Own(Keyword(u"PlainMedium")), 3},
    {Own(Keyword(u"PlainMediumHeavy")), 4},
    {Own(Keyword(u"PlainHeavy")), 5},
    {Own(Keyword(u"PlainUltraHeavy")), 9},
    {Own(Keyword(u"LabelMedium")), 10},
    {Own(Keyword(u"LabelHeavy")), 11},
    {Psk(Keyword(u"Transparency")), 7},
    {Own(Keyword(u"PlainUltraHeavy2")), 23},
    {Psk(Keyword(u"PhotographicGlossy")), 12},
    {Own(Keyword(u"UserDefined1")), 17},
    {Own(Keyword(u"UserDefined2")), 18},
    {Own(Keyword(u"UserDefined3")), 19},
    {Own(Keyword(u"UserDefined4")), 20},
    {Own(Keyword(u"UserDefined5")), 22},
};

// The manual rows give the same dmDuplex values, 2 and 3, as the automatic ones, so a DEVMODE
// built from a ticket cannot tell manual from automatic duplex.
const DuplexOptionRow DuplexOptionRows[kDuplexOptionCount] = {
    {Psk(Keyword(u"OneSided")), 4700, 1},
    {Psk(Keyword(u"TwoSidedLongEdge")), 4701, 2},
    {Psk(Keyword(u"TwoSidedShortEdge")), 4702, 3},
    {Own(Keyword(u"TwoSidedLongEdgeManual")), 4705, 2},
    {Own(Keyword(u"TwoSidedShortEdgeManual")), 4706, 3},
};

// The row index is the quality type, so the two all-zero rows only hold places 4 and 6;
// X0600Y1200L2, for example, is found as row 2.
const ResolutionOptionRow ResolutionOptionRows[kResolutionOptionCount] = {
    {Keyword(u"X0300Y0300L2"), 20190, 300, 300, 2},
    {Keyword(u"X0600Y0600L2"), 20092, 600, 600, 2},
    {Keyword(u"X0600Y1200L2"), 20093, 600, 1200, 2},
    {Keyword(u"X0600Y0600L4"), 20094, 600, 600, 4},
    {0, 0, 0, 0, 0},
    {Keyword(u"X1200Y1200L2"), 20191, 1200, 1200, 2},
    {0, 0, 0, 0, 0},
    {Keyword(u"X1200Y2400L2"), 20192, 1200, 2400, 2},
    {Keyword(u"X1200Y1200L4"), 20193, 1200, 1200, 4},
    {Keyword(u"X0600Y2400L2"), 20194, 600, 2400, 2},
    {Keyword(u"X0600Y0600L16"), 20195, 600, 600, 16},
    {Keyword(u"X0600Y0600L32"), 20196, 600, 600, 32},
    {Keyword(u"X1200Y0600L16"), 20197, 1200, 600, 16},
};

// Returns a pointer into the static table, so it stays valid for the program's life; the scan
// covers all 43 rows in table order.
const PaperOptionRow* FindPaperOptionRow(int paperId) {
  for (const PaperOptionRow& row : PaperOptionRows)
    if (row.paperId == paperId) return &row;
  return nullptr;
}

int PaperIdFromOptionName(std::u16string_view name) {
  for (const PaperOptionRow& row : PaperOptionRows)
    if (Is(name, row.name.keyword)) return row.paperId;
  // Reached only when no row matches. substr(10) is the last four characters, so User0000000277
  // gives 0, 2, 7, 7 and so 277; the first ten characters are never checked.
  if (name.size() == 14) {
    int id = 0;
    for (char16_t c : name.substr(10)) {
      if (c < u'0' || c > u'9') return 1;
      id = id * 10 + (c - u'0');
    }
    return id;
  }
  return 1;
}

const SourceOptionRow& SourceOptionName(int sourceId) {
  for (const SourceOptionRow& row : SourceOptionRows)
    if (row.sourceId == sourceId) return row;
  return SourceOptionRows[0];
}

int SourceIdFromOptionName(std::u16string_view name) {
  for (const SourceOptionRow& row : SourceOptionRows)
    if (Is(name, row.name.keyword)) return row.sourceId;
  return 7;
}

const MediaTypeOptionRow& MediaTypeOptionFor(int mediaTypeId) {
  for (const MediaTypeOptionRow& row : MediaTypeOptionRows)
    if (row.mediaTypeId == mediaTypeId) return row;
  return MediaTypeOptionRows[0];
}

int MediaTypeIdFromOptionName(std::u16string_view name) {
  for (const MediaTypeOptionRow& row : MediaTypeOptionRows)
    if (Is(name, row.name.keyword)) return row.mediaTypeId;
  return 0;
}

// ReadDuplex takes the 0 for an unknown name as no match and keeps the DEVMODE's own duplex value.
int DuplexFromOptionName(std::u16string_view name) {
  for (const DuplexOptionRow& row : DuplexOptionRows)
    if (Is(name, row.name.keyword)) return row.dmDuplex;
  return 0;
}

int ResolutionRowFromOptionName(std::u16string_view name) {
  // Empty rows are skipped, so the result is always -1 or a row that has a keyword.
  for (int r = 0; r < kResolutionOptionCount; ++r)
    if (!ResolutionOptionRows[r].Empty() && Is(name, ResolutionOptionRows[r].keyword)) return r;
  return -1;
}

// Once the value passes INT32_MAX it stops growing, so the int64 never overflows however many
// digits follow. For example, -2147483648 accumulates 2147483648, is negated and returned as is,
// while -2147483649 is clamped to INT32_MIN.
int32_t ParseTicketNumber(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
  bool negative = false;
  // A sign with no digit after it, as in -x, leaves value at 0, and the call returns 0.
  if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
  int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    if (value <= INT32_MAX) value = value * 10 + (text[i] - u'0');
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}
