// DEVMODE to PrintTicket and back: round trips for a table of settings,
// tickets read back with XPath, and tickets an application may hand over
// (other prefixes, parameter references, bad snapshots, blanks).
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

#include "Base64.h"
#include "DriverDevmode.h"
#include "ProviderTestSupport.h"
#include "platform/Control.h"
#include "platform/DocumentProperties.h"
#include "platform/WinString.h"

namespace pttest {
namespace {

class Conversion : public ProviderTest {
 protected:
  // Views the bytes as the driver's record in place, without copying, so edits made through it
  // change the vector itself.
  DriverDevmode& Dm(std::vector<BYTE>& bytes) { return *reinterpret_cast<DriverDevmode*>(bytes.data()); }
  const DriverDevmode& Dm(const std::vector<BYTE>& bytes) {
    return *reinterpret_cast<const DriverDevmode*>(bytes.data());
  }
  // `devmode` -> ticket -> DEVMODE on the printer's default.
  std::vector<BYTE> RoundTrip(IPrintTicketProvider* provider, const std::vector<BYTE>& devmode,
                              std::string* ticketText = nullptr) {
    // The ticket text is reloaded as a DOM, with each byte of it widened to one UTF-16 unit. It is
    // converted back onto the printer's default rather than onto `devmode`, so a field the ticket
    // does not carry reads back as the default and not as the edit.
    const std::string text = TicketOf(provider, devmode);
    if (ticketText) *ticketText = text;
    ComPtr<IXMLDOMDocument2> ticket = LoadDocument(std::u16string(text.begin(), text.end()));
    return DevmodeOf(provider, ticket.Get(), DriverDefault());
  }
  // The merge a DEVMODE gets when an application hands it to the printer.
  std::vector<BYTE> Merged(HANDLE printer, const std::vector<BYTE>& devmode) {
    // DM_IN_BUFFER | DM_OUT_BUFFER merges `in` into the printer's settings and writes the result
    // into `merged`, which has the input's size. The input is copied because the call takes a
    // non-const pointer.
    std::vector<BYTE> merged(devmode.size());
    std::vector<BYTE> in = devmode;
    EXPECT_EQ(DocumentPropertiesW(nullptr, printer, const_cast<LPWSTR>(kPrinter),
                                  reinterpret_cast<DEVMODEW*>(merged.data()), reinterpret_cast<DEVMODEW*>(in.data()),
                                  DM_IN_BUFFER | DM_OUT_BUFFER),
              IDOK);
    return merged;
  }
};

// Each row changes some settings of the default DEVMODE; after a round trip
// the changed fields read back as `expect` says.
TEST_F(Conversion, RoundTripsOfATableOfSettings) {
  using Edit = std::function<void(DriverDevmode&)>;
  using Check = std::function<void(const DriverDevmode&)>;
  // Rows whose value has no option read back as a fallback: source 15 gives 7, media 99 gives 0,
  // duplex without the unit or outside 1..3 gives 1, copies 5000 give 1, and finishing mode 1
  // forces duplex 3.
  const struct {
    const char* what;
    int deviceOption;
    Edit edit;
    Check expect;
  } cases[] = {
      {"A4 with a row", 0, [](DriverDevmode& d) { d.Public.dmPaperSize = 9; d.Public.dmPaperWidth = 2100; d.Public.dmPaperLength = 2970; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPaperSize, 9); EXPECT_EQ(d.Public.dmPaperWidth, 2100); EXPECT_EQ(d.Public.dmPaperLength, 2970); }},
      {"paper 269 (own row)", 0, [](DriverDevmode& d) { d.Public.dmPaperSize = 269; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPaperSize, 269); }},
      {"paper 300 without a row", 0, [](DriverDevmode& d) { d.Public.dmPaperSize = 300; d.Public.dmPaperWidth = 1234; d.Public.dmPaperLength = 2345; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPaperSize, 300); EXPECT_EQ(d.Public.dmPaperWidth, 1234); EXPECT_EQ(d.Public.dmPaperLength, 2345); }},
      {"source 258", 0, [](DriverDevmode& d) { d.Public.dmDefaultSource = 258; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDefaultSource, 258); }},
      {"source 259", 0, [](DriverDevmode& d) { d.Public.dmDefaultSource = 259; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDefaultSource, 259); }},
      {"source 1", 0, [](DriverDevmode& d) { d.Public.dmDefaultSource = 1; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDefaultSource, 1); }},
      {"source without a row is automatic", 0, [](DriverDevmode& d) { d.Public.dmDefaultSource = 15; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDefaultSource, 7); }},
      {"media 10", 0, [](DriverDevmode& d) { d.Private.MediaTypeId = 10; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Private.MediaTypeId, 10); }},
      {"media 23", 0, [](DriverDevmode& d) { d.Private.MediaTypeId = 23; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Private.MediaTypeId, 23); }},
      {"media without a row reads back as none", 0, [](DriverDevmode& d) { d.Private.MediaTypeId = 99; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Private.MediaTypeId, 0); }},
      {"duplex long edge with the unit", 0x8, [](DriverDevmode& d) { d.Public.dmDuplex = 2; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 2); }},
      {"duplex short edge with the unit", 0x8, [](DriverDevmode& d) { d.Public.dmDuplex = 3; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 3); }},
      {"duplex without the unit is one-sided", 0, [](DriverDevmode& d) { d.Public.dmDuplex = 2; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 1); }},
      {"duplex 0 is one-sided", 0x8, [](DriverDevmode& d) { d.Public.dmDuplex = 0; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 1); }},
      {"duplex 77 is one-sided", 0x8, [](DriverDevmode& d) { d.Public.dmDuplex = 77; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 1); }},
      {"booklet is short edge", 0x8, [](DriverDevmode& d) { d.Private.UDdwFinishingMode = 1; d.Public.dmDuplex = 1; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmDuplex, 3); }},
      {"quality -4", 0, [](DriverDevmode& d) { d.Public.dmPrintQuality = -4; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPrintQuality, -4); }},
      {"quality -3", 0, [](DriverDevmode& d) { d.Public.dmPrintQuality = -3; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPrintQuality, -3); }},
      {"quality -2", 0, [](DriverDevmode& d) { d.Public.dmPrintQuality = -2; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPrintQuality, -2); }},
      {"quality -1", 0, [](DriverDevmode& d) { d.Public.dmPrintQuality = -1; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmPrintQuality, -1); }},
      {"orientation, copies, scale, grey, uncollated", 0,
       [](DriverDevmode& d) { d.Public.dmOrientation = 2; d.Public.dmCopies = 12; d.Public.dmScale = 75; d.Public.dmColor = 1; d.Private.CollateFlag = 0; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmOrientation, 2); EXPECT_EQ(d.Public.dmCopies, 12); EXPECT_EQ(d.Public.dmScale, 75);
                                    EXPECT_EQ(d.Public.dmColor, 1); EXPECT_EQ(d.Private.CollateFlag, 0); }},
      {"collated colour", 0, [](DriverDevmode& d) { d.Public.dmColor = 2; d.Private.CollateFlag = 1; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmColor, 2); EXPECT_EQ(d.Private.CollateFlag, 1); }},
      {"copies out of range give 1", 0, [](DriverDevmode& d) { d.Public.dmCopies = 5000; },
       [](const DriverDevmode& d) { EXPECT_EQ(d.Public.dmCopies, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The device option is stored before binding, and each row binds a new provider, because the
    // duplex options offered depend on whether the 0x8 unit is installed.
    SetOptionWord(kPrinter, u"DeviceOption", c.deviceOption);
    auto provider = Bound();
    std::vector<BYTE> dm = DriverDefault();
    c.edit(Dm(dm));
    std::string text;
    const std::vector<BYTE> back = RoundTrip(provider.Get(), dm, &text);
    // 1,864 bytes is the driver's whole record: a 220-byte public part plus 1,644 private bytes,
    // as the size-word table below shows.
    ASSERT_EQ(back.size(), 1864u);
    c.expect(Dm(back));
    const XmlReader xml(text);
    EXPECT_EQ(FirstDuplicateName(xml), "");
    // The union catches the snapshot both as an element and as a named node; a ticket made from a
    // DEVMODE must carry neither.
    EXPECT_EQ(xml.Count("//ns0000:PageDevmodeSnapshot | //*[@name='ns0000:PageDevmodeSnapshot']"), 0);
  }
}

// A second conversion into the same ticket replaces its features: one
// PageMediaSize, one of each, content of others kept.
TEST_F(Conversion, ASecondConversionReplacesTheFeatures) {
  auto provider = Bound();
  // The ticket starts with A3 and a staple feature that the conversion does not write itself.
  ComPtr<IXMLDOMDocument2> ticket = LoadDocument(
      Ticket(u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA3\"/></psf:Feature>"
             u"<psf:Feature name=\"psk:JobStapleAllDocuments\"><psf:Option name=\"psk:None\"/></psf:Feature>"));
  std::vector<BYTE> dm = DriverDefault();
  // The first conversion fills the ticket with the default; the second, after the paper changes to
  // 9, must replace PageMediaSize with ISOA4 rather than add a second one, and must leave the
  // staple feature in place.
  TicketOf(provider.Get(), dm, ticket.Get());
  Dm(dm).Public.dmPaperSize = 9;
  const XmlReader xml(TicketOf(provider.Get(), dm, ticket.Get()));
  EXPECT_EQ(xml.Count("/*/psf:Feature[@name='psk:PageMediaSize']"), 1);
  EXPECT_EQ(xml.String(OptionsOf("psk:PageMediaSize") + "/@name"), "psk:ISOA4");
  EXPECT_EQ(xml.Count("/*/psf:Feature[@name='psk:JobStapleAllDocuments']"), 1);
  EXPECT_EQ(xml.Count("/*/psf:ParameterInit[@name='psk:JobCopiesAllDocuments']"), 1);
  EXPECT_EQ(FirstDuplicateName(xml), "");
}

// Tickets as applications write them.
TEST_F(Conversion, TicketsFromOutside) {
  const struct {
    const char* what;
    std::u16string body;
    // Cases that must leave a field alone compare it with the input DEVMODE.
    std::function<void(const DriverDevmode&, const DriverDevmode&)> expect;  // (result, input)
  } cases[] = {
      {"whitespace around values",
       u"<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value xsi:type=\"xsd:integer\">\n   7  \n"
       u"</psf:Value></psf:ParameterInit>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Public.dmCopies, 7); }},
      {"an unknown prefix is not psk",
       u"<psf:Feature name=\"zz:PageOrientation\" xmlns:zz=\"urn:other\"><psf:Option name=\"zz:Landscape\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode& in) { EXPECT_EQ(r.Public.dmOrientation, in.Public.dmOrientation); }},
      {"a parameter reference for the width is no value",
       u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA5\"><psf:ScoredProperty name=\"psk:MediaSizeWidth\">"
       u"<psf:ParameterRef name=\"psk:PageMediaSizeMediaSizeWidth\"/></psf:ScoredProperty></psf:Option></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode& in) { EXPECT_EQ(r.Public.dmPaperSize, 11); EXPECT_EQ(r.Public.dmPaperWidth, in.Public.dmPaperWidth); }},
      {"a paper name with non-digits gives Letter",
       u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"ns0000:User00000003x0\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Public.dmPaperSize, 1); }},
      {"grey output", u"<psf:Feature name=\"psk:PageOutputColor\"><psf:Option name=\"psk:Grayscale\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Public.dmColor, 1); }},
      {"a resolution the model lacks", u"<psf:Feature name=\"psk:PageResolution\"><psf:Option name=\"ns0000:X1200Y2400L2\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Public.dmPrintQuality, -3); }},
      {"a parameter reference for the width that resolves",
       u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA5\"><psf:ScoredProperty name=\"psk:MediaSizeWidth\">"
       u"<psf:ParameterRef name=\"psk:PageMediaSizeMediaSizeWidth\"/></psf:ScoredProperty></psf:Option></psf:Feature>"
       u"<psf:ParameterInit name=\"psk:PageMediaSizeMediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">148099</psf:Value></psf:ParameterInit>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Public.dmPaperSize, 11); EXPECT_EQ(r.Public.dmPaperWidth, 1480); }},
      {"collated", u"<psf:Feature name=\"psk:JobCollateAllDocuments\"><psf:Option name=\"psk:Collated\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Private.CollateFlag, 1); }},
      {"collated under the private prefix",
       u"<psf:Feature name=\"psk:JobCollateAllDocuments\"><psf:Option name=\"ns0000:Collated\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Private.CollateFlag, 1); }},
      {"uncollated", u"<psf:Feature name=\"psk:JobCollateAllDocuments\"><psf:Option name=\"psk:Uncollated\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Private.CollateFlag, 0); }},
      {"collated in another case is not collated",
       u"<psf:Feature name=\"psk:JobCollateAllDocuments\"><psf:Option name=\"psk:collated\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Private.CollateFlag, 0); }},
      {"an ns0000 option name", u"<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"ns0000:Landscape\"/></psf:Feature>",
       [](const DriverDevmode& r, const DriverDevmode&) { EXPECT_EQ(r.Public.dmOrientation, 2); }},
      {"an empty ticket keeps the input",
       u"", [](const DriverDevmode& r, const DriverDevmode& in) { EXPECT_EQ(std::memcmp(&r, &in, sizeof r), 0); }},
  };
  // One provider and one input serve every case, and each case loads its own ticket. A width given
  // through a ParameterInit of 148,099 microns becomes 1,480 tenths of a millimetre, the remainder
  // dropped; a reference with no ParameterInit keeps the input's width while A5 (11) is still
  // chosen.
  auto provider = Bound();
  const std::vector<BYTE> in = DriverDefault();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IXMLDOMDocument2> ticket = LoadDocument(Ticket(c.body));
    const std::vector<BYTE> out = DevmodeOf(provider.Get(), ticket.Get(), in);
    ASSERT_EQ(out.size(), 1864u);
    c.expect(Dm(out), Dm(in));
  }
}

std::u16string SnapshotTicket(const std::u16string& base64) {
  // Puts the base64 text as the string value of the ns0000:PageDevmodeSnapshot parameter.
  return Ticket(u"<psf:ParameterInit name=\"ns0000:PageDevmodeSnapshot\"><psf:Value xsi:type=\"xsd:string\">" + base64 +
                u"</psf:Value></psf:ParameterInit>");
}

std::u16string Base64Of(const BYTE* bytes, std::size_t count) {
  // One unit past the encoded length gives the encoder room for its terminator; the text is then
  // cut to the returned count, which leaves it empty if encoding returns 0.
  std::u16string text(Base64EncodedLength(count) + 1, u'\0');
  text.resize(Base64Encode(bytes, count, text.data(), text.size()));
  return text;
}

// The snapshot inside a ticket: a whole one is merged (the installed options
// still come from the printer); one shorter than its header claims, one
// shorter than a DEVMODE header and one that is not base64 are left out,
// and none of them writes past the result (checked under ASan).
TEST_F(Conversion, SnapshotsWholeShortAndMalformed) {
  // The printer stores 0x8 while the snapshot claims 0x2B; every case expects 0x8, so the
  // installed options are never taken from a snapshot.
  SetOptionWord(kPrinter, u"DeviceOption", 0x8);
  auto provider = Bound();
  const std::vector<BYTE> in = DriverDefault();
  std::vector<BYTE> snap = in;
  Dm(snap).Public.dmCopies = 42;
  Dm(snap).Private.DeviceOption = 0x2B;
  // 2,488 characters for the 1,864 bytes.
  const std::u16string whole = Base64Of(snap.data(), snap.size());
  const struct {
    const char* what;
    std::u16string text;
    short copies;
  } cases[] = {
      {"whole", whole, 42},
      {"whole with line breaks", whole.substr(0, 76) + u"\r\n" + whole.substr(76, 76) + u"\n" + whole.substr(152), 42},
      {"cut to 940 bytes, the header claims 1864", Base64Of(snap.data(), 940), Dm(in).Public.dmCopies},
      {"public part only, its header says so",
       [&] {
         // The first dmSize bytes with dmDriverExtra set to 0, so the header claims exactly the
         // 220 bytes given and the snapshot is merged.
         std::vector<BYTE> pub(snap.begin(), snap.begin() + Dm(snap).Public.dmSize);
         reinterpret_cast<DEVMODEW*>(pub.data())->dmDriverExtra = 0;
         return Base64Of(pub.data(), pub.size());
       }(),
       42},
      {"ten bytes", Base64Of(snap.data(), 10), Dm(in).Public.dmCopies},
      {"not base64", u"!!!! this is not a DEVMODE ????", Dm(in).Public.dmCopies},
      {"the final group cut: one byte short of its claim", whole.substr(0, 2487), Dm(in).Public.dmCopies},
  };
  // A rejected snapshot leaves dmCopies as the input had it: 940 bytes against a claim of 1,864,
  // ten bytes, text that is not base64, and 2,487 characters, whose cut final group leaves 621
  // whole groups and 1,863 bytes.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IXMLDOMDocument2> ticket = LoadDocument(SnapshotTicket(c.text));
    const std::vector<BYTE> out = DevmodeOf(provider.Get(), ticket.Get(), in);
    ASSERT_EQ(out.size(), 1864u);
    EXPECT_EQ(Dm(out).Public.dmCopies, c.copies);
    EXPECT_EQ(Dm(out).Private.DeviceOption, 0x8);
  }
  // Private names are understood by the prefix ns0000 alone: under another
  // prefix of the private namespace the snapshot is not seen, under ns0000
  // it is even where the document binds ns0000 to another namespace.
  const struct {
    const char* what;
    std::u16string text;
    short copies;
  } aliases[] = {
      {"k bound to the private namespace",
       Ticket(u"<psf:ParameterInit xmlns:k=\"" + platform::Utf8ToUtf16(kPrivateUri) +
              u"\" name=\"k:PageDevmodeSnapshot\"><psf:Value xsi:type=\"xsd:string\">" + whole +
              u"</psf:Value></psf:ParameterInit>"),
       Dm(in).Public.dmCopies},
      {"ns0000 bound elsewhere",
       Ticket(u"<psf:ParameterInit xmlns:ns0000=\"urn:other\" name=\"ns0000:PageDevmodeSnapshot\">"
              u"<psf:Value xsi:type=\"xsd:string\">" + whole + u"</psf:Value></psf:ParameterInit>"),
       42},
  };
  // Recognition goes by the prefix text and not by the namespace URI: "k" bound to the private URI
  // keeps the input's copies, while ns0000 bound to urn:other gives 42.
  for (const auto& c : aliases) {
    SCOPED_TRACE(c.what);
    ComPtr<IXMLDOMDocument2> ticket = LoadDocument(c.text);
    const std::vector<BYTE> out = DevmodeOf(provider.Get(), ticket.Get(), in);
    ASSERT_EQ(out.size(), 1864u);
    EXPECT_EQ(Dm(out).Public.dmCopies, c.copies);
  }
}

// The caller's DEVMODE may be short: only the bytes given are read, and its
// private fields are taken only from this driver's own whole record.
TEST_F(Conversion, ShortAndForeignDevmodesIntoATicket) {
  auto provider = Bound();
  std::vector<BYTE> dm = DriverDefault();
  Dm(dm).Private.MediaTypeId = 10;
  Dm(dm).Public.dmPaperSize = 9;
  // Only the public part, with its header claiming no private bytes.
  std::vector<BYTE> publicOnly(dm.begin(), dm.begin() + Dm(dm).Public.dmSize);
  reinterpret_cast<DEVMODEW*>(publicOnly.data())->dmDriverExtra = 0;
  const XmlReader pub(TicketOf(provider.Get(), publicOnly));
  // Without private bytes the media type is not read from the record, so the ticket says psk:None,
  // while the paper still comes from the public part.
  EXPECT_EQ(pub.String(OptionsOf("psk:PageMediaType") + "/@name"), "psk:None");
  EXPECT_EQ(pub.String(OptionsOf("psk:PageMediaSize") + "/@name"), "psk:ISOA4");
  const XmlReader own(TicketOf(provider.Get(), dm));
  // The whole record's media type 10 is written under its private name.
  EXPECT_EQ(own.String(OptionsOf("psk:PageMediaType") + "/@name"), "ns0000:LabelMedium");
}

// Copies and scale from a ticket are taken as the ticket gives them; only a
// number beyond 16 bits is held to the nearest 16-bit value, never cut (40,000
// would make -25,536 and 70,000 would make 4,464). The printer's merge then
// repairs what lies out of range: copies to 1..999, a scale to 25..400,
// and a scale of 0 is passed over.
TEST_F(Conversion, CopiesAndScaleAreTakenAsTheTicketGivesThem) {
  // A ticket value beyond 16 bits is held to 32,767 or -32,768. The merge then brings copies into
  // 1..999 (40,000 and 1,000 give 999; 0 and -3 give 1) and a scale into 25..400 (10 gives 25, 401
  // gives 400), and a scale of 0 keeps the printer's own default.
  auto provider = Bound();
  const std::vector<BYTE> in = DriverDefault();
  const short defaultScale = Dm(in).Public.dmScale;
  const struct {
    const char16_t* copies;
    short expectCopies, mergedCopies;
    const char16_t* scale;
    short expectScale, mergedScale;
  } cases[] = {
      {u"40000", 32767, 999, u"70000", 32767, 400},
      {u"99999999999", 32767, 999, u"-99999999999", -32768, 25},
      {u"0", 0, 1, u"0", 0, defaultScale},
      {u"-3", -3, 1, u"10", 10, 25},
      {u"1000", 1000, 999, u"401", 401, 400},
      {u"12", 12, 12, u"150", 150, 150},
  };
  // Opened once for the merges, which run through DocumentPropertiesW on this handle.
  HANDLE printer = OpenPrinter(kPrinter);
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf16ToUtf8(c.copies) + " / " + platform::Utf16ToUtf8(c.scale));
    ComPtr<IXMLDOMDocument2> ticket = LoadDocument(
        Ticket(std::u16string(u"<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value xsi:type=\"xsd:integer\">") +
               c.copies + u"</psf:Value></psf:ParameterInit><psf:ParameterInit name=\"psk:PageScalingScale\">"
               u"<psf:Value xsi:type=\"xsd:integer\">" + c.scale + u"</psf:Value></psf:ParameterInit>"));
    const std::vector<BYTE> out = DevmodeOf(provider.Get(), ticket.Get(), in);
    ASSERT_EQ(out.size(), 1864u);
    EXPECT_EQ(Dm(out).Public.dmCopies, c.expectCopies);
    EXPECT_EQ(Dm(out).Public.dmScale, c.expectScale);
    const std::vector<BYTE> merged = Merged(printer, out);
    EXPECT_EQ(Dm(merged).Public.dmCopies, c.mergedCopies);
    EXPECT_EQ(Dm(merged).Public.dmScale, c.mergedScale);
  }
}

// A ticket's paper width and length are taken as it gives them (microns to
// 0.1 mm), only held to 16 bits (6.7 m wide would wrap to 146.4 mm, a size
// the model prints). The printer's merge then keeps a custom size within the
// model's limits and gives one beyond them the default paper's size; a
// listed paper keeps its own size.
TEST_F(Conversion, PaperSizesAreLeftToThePrintersMerge) {
  // Microns are divided by 100 and then held to 16 bits: 6,700,000 gives 32,767, -2,000,000 gives
  // -20,000 and 1,000 gives 10. The merge keeps 1500 x 2000 for the custom paper but puts the
  // default paper's size in place of any custom size outside the limits; A4 always merges to 2100
  // x 2970.
  auto provider = Bound();
  const std::vector<BYTE> in = DriverDefault();
  const short inW = Dm(in).Public.dmPaperWidth, inL = Dm(in).Public.dmPaperLength;
  const struct {
    const char16_t* option;
    const char16_t* width;
    const char16_t* length;
    short expectW, expectL;
    short mergedPaper, mergedW, mergedL;
  } cases[] = {
      {u"ns0000:User0000000256", u"6700000", u"3300000", 32767, 32767, DMPAPER_USER, inW, inL},
      {u"ns0000:User0000000256", u"99999999999", u"-2000000", 32767, -20000, DMPAPER_USER, inW, inL},
      {u"ns0000:User0000000256", u"1000", u"0", 10, 0, DMPAPER_USER, inW, inL},
      {u"ns0000:User0000000256", u"150000", u"200000", 1500, 2000, DMPAPER_USER, 1500, 2000},
      {u"psk:ISOA4", u"6700000", u"-297000", 32767, -2970, DMPAPER_A4, 2100, 2970},
      {u"psk:ISOA4", u"210000", u"297000", 2100, 2970, DMPAPER_A4, 2100, 2970},
  };
  HANDLE printer = OpenPrinter(kPrinter);
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.option) + " " + Utf8(c.width) + " x " + Utf8(c.length));
    ComPtr<IXMLDOMDocument2> ticket = LoadDocument(Ticket(
        std::u16string(u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"") + c.option +
        u"\"><psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">" + c.width +
        u"</psf:Value></psf:ScoredProperty><psf:ScoredProperty name=\"psk:MediaSizeHeight\">"
        u"<psf:Value xsi:type=\"xsd:integer\">" + c.length + u"</psf:Value></psf:ScoredProperty></psf:Option></psf:Feature>"));
    const std::vector<BYTE> out = DevmodeOf(provider.Get(), ticket.Get(), in);
    ASSERT_EQ(out.size(), 1864u);
    EXPECT_EQ(Dm(out).Public.dmPaperWidth, c.expectW);
    EXPECT_EQ(Dm(out).Public.dmPaperLength, c.expectL);
    const std::vector<BYTE> merged = Merged(printer, out);
    EXPECT_EQ(Dm(merged).Public.dmPaperSize, c.mergedPaper);
    EXPECT_EQ(Dm(merged).Public.dmPaperWidth, c.mergedW);
    EXPECT_EQ(Dm(merged).Public.dmPaperLength, c.mergedL);
  }
}

// A resolution is the first of the model's four qualities that has it,
// whatever stands before it: the mono printer offers 300 dpi as its fourth
// quality (-1), after one it does not use.
TEST_F(Conversion, AResolutionIsFoundAmongAllFourQualities) {
  const char16_t* mono = u"Sample Mono Printer";
  auto provider = Bound(mono);
  const std::vector<BYTE> in = DriverDefault(mono);
  ComPtr<IXMLDOMDocument2> ticket = LoadDocument(
      Ticket(u"<psf:Feature name=\"psk:PageResolution\"><psf:Option name=\"ns0000:X0300Y0300L2\"/></psf:Feature>"));
  const std::vector<BYTE> out = DevmodeOf(provider.Get(), ticket.Get(), in);
  ASSERT_EQ(out.size(), 1864u);
  EXPECT_EQ(Dm(out).Public.dmPrintQuality, -1);
}

// Memory that cannot be had inside a look-up of the ticket's job settings
// (each allocation of the call failed in turn) fails the call with that
// result, the DEVMODE already handed out; the steps after it do not run.
TEST_F(Conversion, ALookUpThatFailsFailsTheCall) {
  auto provider = Bound();
  const std::vector<BYTE> in = DriverDefault();
  ComPtr<IXMLDOMDocument2> ticket = LoadDocument(Ticket(
      u"<psf:Feature name=\"psk:JobCollateAllDocuments\"><psf:Option name=\"psk:Uncollated\"/></psf:Feature>"
      u"<psf:ParameterInit name=\"psk:JobCopiesAllDocuments\"><psf:Value xsi:type=\"xsd:integer\">7</psf:Value>"
      u"</psf:ParameterInit><psf:ParameterInit name=\"psk:PageScalingScale\"><psf:Value xsi:type=\"xsd:integer\">150"
      u"</psf:Value></psf:ParameterInit>"));
  // The count spans one whole successful conversion, so the loop fails each allocation counted in
  // that call, one at a time.
  const unsigned long long first = platform::HeapAllocationCount();
  ASSERT_EQ(DevmodeOf(provider.Get(), ticket.Get(), in).size(), 1864u);
  const unsigned long long allocations = platform::HeapAllocationCount() - first;
  int reported = 0;
  for (unsigned long long n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n));
    std::vector<BYTE> copy = in;
    ULONG outBytes = 0;
    DEVMODEW* out = nullptr;
    // Reset straight after the call so that the test's own allocations that follow are not failed.
    platform::HeapFailNthAllocation(static_cast<long>(n));
    const HRESULT hr = provider->ConvertPrintTicketToDevMode(ticket.Get(), static_cast<ULONG>(copy.size()),
                                                             reinterpret_cast<DEVMODEW*>(copy.data()), &outBytes, &out);
    platform::HeapFailNthAllocation(0);
    // A failed allocation may be absorbed; S_OK and E_OUTOFMEMORY are the only results allowed.
    EXPECT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
    if (hr == E_OUTOFMEMORY && out) {
      ++reported;
      // The scale is the last value looked up: a failure at or before it
      // leaves the field as the input had it.
      EXPECT_EQ(reinterpret_cast<DriverDevmode*>(out)->Public.dmScale, Dm(in).Public.dmScale);
    }
    // The returned DEVMODE is released with GlobalFree whether or not the call failed.
    if (out) GlobalFree(out);
  }
  // At least one failure must arrive with a DEVMODE already handed out, or the expectation inside
  // the loop never ran.
  EXPECT_GT(reported, 0) << "no failed look-up was reported";
}

// The caller's DEVMODE is copied as it comes, whatever its version or
// size, as far as the 1,864 bytes go (the rest zero); only size words that
// claim more than that are cut to it.
TEST_F(Conversion, TheCallersDevmodeIsCopiedAsItComes) {
  auto provider = Bound();
  const std::vector<BYTE> whole = DriverDefault();
  using Edit = std::function<void(std::vector<BYTE>&)>;
  auto header = [](std::vector<BYTE>& b) { return reinterpret_cast<DEVMODEW*>(b.data()); };
  const struct {
    const char* what;
    Edit edit;
    // Examples: 49,431 + 36,521 claimed in 1,864 bytes become 1,864 + 0; a private part of 1,645
    // is cut to 1,644; 1,000 bytes with 780 private bytes keep 220 + 780; 70 bytes give 220 + 0.
    WORD size, driverExtra;  // of the result
  } cases[] = {
      {"the whole record", [](std::vector<BYTE>&) {}, 220, 1644},
      {"49,431 + 36,521 bytes claimed in 1,864",
       [&](std::vector<BYTE>& b) { header(b)->dmSize = 49431, header(b)->dmDriverExtra = 36521; }, 1864, 0},
      {"a private part longer than the bytes given", [&](std::vector<BYTE>& b) { header(b)->dmDriverExtra = 1645; },
       220, 1644},
      {"the public part only", [&](std::vector<BYTE>& b) { b.resize(220), header(b)->dmDriverExtra = 0; }, 220, 0},
      {"another driver's version", [&](std::vector<BYTE>& b) { header(b)->dmDriverVersion = 0x4FF; }, 220, 1644},
      {"an older public size", [&](std::vector<BYTE>& b) { header(b)->dmSize = 188, header(b)->dmSpecVersion = 0x320; },
       188, 1644},
      {"too short for its size words", [](std::vector<BYTE>& b) { b.resize(70); }, 220, 0},
      {"2,000 bytes of this driver", [&](std::vector<BYTE>& b) { b.resize(2000), header(b)->dmDriverExtra = 1780; },
       220, 1644},
      {"1,000 bytes of this driver", [&](std::vector<BYTE>& b) { b.resize(1000), header(b)->dmDriverExtra = 780; },
       220, 780},
  };
  // An empty ticket changes nothing, so the result shows the copy alone.
  ComPtr<IXMLDOMDocument2> ticket = LoadDocument(Ticket(u""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<BYTE> in = whole;
    c.edit(in);
    HRESULT hr = E_FAIL;
    const std::vector<BYTE> out = DevmodeOf(provider.Get(), ticket.Get(), in, &hr);
    EXPECT_EQ(hr, S_OK);
    ASSERT_EQ(out.size(), 1864u);
    EXPECT_EQ(Dm(out).Public.dmSize, c.size);
    EXPECT_EQ(Dm(out).Public.dmDriverExtra, c.driverExtra);
    // The bytes given but the size words, as far as the record goes;
    // nothing beyond them.
    constexpr std::size_t kSizes = offsetof(DEVMODEW, dmSize), kAfterSizes = offsetof(DEVMODEW, dmFields);
    // Bytes beyond both lengths must be zero: for 1,000 bytes given, bytes 1,000 to 1,863 are
    // zero; of 2,000 bytes given, only the first 1,864 are compared.
    const std::size_t copied = std::min<std::size_t>(in.size(), out.size());
    EXPECT_EQ(std::memcmp(out.data(), in.data(), std::min(copied, kSizes)), 0);
    if (copied > kAfterSizes) {
      EXPECT_EQ(std::memcmp(out.data() + kAfterSizes, in.data() + kAfterSizes, copied - kAfterSizes), 0);
    }
    EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(copied), out.end(), [](BYTE b) { return b == 0; }));
  }
}

}  // namespace
}  // namespace pttest
