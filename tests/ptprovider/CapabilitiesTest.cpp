// PrintCapabilities of the sample printers, read back with libxml2 and XPath.
#include <cstring>

#include "Base64.h"
#include "DriverDevmode.h"
#include "ProviderTestSupport.h"
#include "platform/UiHost.h"

namespace pttest {
namespace {

class PrintCapabilitiesTest : public ProviderTest {};

constexpr const char16_t* kSamplePrinters[] = {u"Sample Colour Printer", u"Sample A3 Printer", u"Sample Mono Printer"};

// Every sample model: a well-formed document in the five namespaces, no
// feature with two options of one name, a size for every paper, and the
// snapshot default a whole DEVMODE of the model.
TEST_F(PrintCapabilitiesTest, EverySampleModelGivesAValidDocument) {
  for (const char16_t* printer : kSamplePrinters) {
    SCOPED_TRACE(Utf8(printer));
    auto provider = Bound(printer);
    const XmlReader xml(Capabilities(provider.Get()));
    ASSERT_TRUE(xml.Parsed());
    EXPECT_EQ(xml.Count("/psf:PrintCapabilities[@version='1']"), 1);
    EXPECT_EQ(FirstDuplicateName(xml), "");
    const int papers = xml.Count(OptionsOf("psk:PageMediaSize"));
    EXPECT_GT(papers, 5);
    EXPECT_EQ(xml.Count(OptionsOf("psk:PageMediaSize") + "[psf:ScoredProperty[@name='psk:MediaSizeWidth']]"), papers);
    for (const char* feature : {"psk:JobInputBin", "psk:PageMediaType", "psk:PageResolution", "psk:PageOrientation",
                                "psk:JobCollateAllDocuments", "psk:PageScaling", "psk:PageOutputColor"}) {
      EXPECT_GE(xml.Count(OptionsOf(feature)), 1) << feature;
      // PageResolution is a display feature without a selection type.
      if (std::string(feature) == "psk:PageResolution") continue;
      EXPECT_EQ(xml.String("/*/psf:Feature[@name='" + std::string(feature) +
                           "']/psf:Property[@name='psf:SelectionType']/psf:Value"),
                "psk:PickOne")
          << feature;
    }
    for (const char* parameter : {"ns0000:PageDevmodeSnapshot", "psk:PageMediaSizeMediaSizeWidth",
                                  "psk:PageMediaSizeMediaSizeHeight", "psk:JobCopiesAllDocuments",
                                  "psk:PageScalingScale"})
      EXPECT_EQ(xml.Count("/*/psf:ParameterDef[@name='" + std::string(parameter) + "']"), 1) << parameter;
    const DriverDevmode dm = SnapshotDefault(xml);
    EXPECT_EQ(dm.Public.dmSize + dm.Public.dmDriverExtra, 1864);
  }
}

// The duplex unit (device option 0x8) offers the five duplex options;
// without it only one-sided printing is offered.
TEST_F(PrintCapabilitiesTest, DuplexOptionsFollowTheDuplexUnit) {
  const struct {
    int deviceOption;
    int options;
  } cases[] = {{0, 1}, {0x8, 5}, {0x2B, 5}, {0x23, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.deviceOption);
    SetOptionWord(kPrinter, u"DeviceOption", c.deviceOption);
    auto provider = Bound();
    const XmlReader xml(Capabilities(provider.Get()));
    EXPECT_EQ(xml.Count(OptionsOf("psk:JobDuplexAllDocumentsContiguously")), c.options);
    EXPECT_EQ(xml.Count(OptionsOf("psk:JobDuplexAllDocumentsContiguously") + "[@name='psk:OneSided']"), 1);
  }
}

// Every display text the provider loads is in the package's text module:
// no lookup finds nothing while each sample printer, with its duplex unit
// and without, gives its PrintCapabilities and a ticket of its default.
TEST_F(PrintCapabilitiesTest, EveryDisplayTextIsInThePackage) {
  platform::TakeResourceMisses();
  platform::RecordResourceMisses(true);
  for (const char16_t* printer : kSamplePrinters) {
    for (int deviceOption : {0, 0x8}) {
      SetOptionWord(printer, u"DeviceOption", deviceOption);
      auto provider = Bound(printer);
      Capabilities(provider.Get());
      TicketOf(provider.Get(), DriverDefault(printer));
    }
  }
  platform::RecordResourceMisses(false);
  for (const platform::ResourceMiss& miss : platform::TakeResourceMisses())
    ADD_FAILURE() << Utf8(miss.module) << " lacks " << miss.kind << " " << miss.id;
}

// Display texts are text: '&' stays whole and is escaped once on output.
TEST_F(PrintCapabilitiesTest, DisplayTextsKeepTheirAmpersand) {
  auto provider = Bound();
  const std::string text = Capabilities(provider.Get());
  EXPECT_NE(text.find("Black &amp; White"), std::string::npos);
  const XmlReader xml(text);
  EXPECT_EQ(xml.String(OptionsOf("psk:PageOutputColor") +
                       "[@name='psk:Grayscale']/psf:Property[@name='psk:DisplayName']/psf:Value"),
            "Black & White");
}

// A base ticket's size stays for the imageable area when it names a paper
// of the list with that paper's size: A4 portrait is 210 x 297 mm less
// 4,233 microns on every side, landscape turns it. A ticket that names A4
// without its size leaves the bound paper (Letter) in place.
TEST_F(PrintCapabilitiesTest, ImageableSizeFollowsTheBaseTicket) {
  const std::u16string a4Size =
      u"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:Value xsi:type=\"xsd:integer\">210000</psf:Value>"
      u"</psf:ScoredProperty><psf:ScoredProperty name=\"psk:MediaSizeHeight\">"
      u"<psf:Value xsi:type=\"xsd:integer\">297000</psf:Value></psf:ScoredProperty>";
  const struct {
    const char16_t* orientation;
    bool withSize;
    const char* width;
    const char* height;
    const char* extentWidth;
    const char* extentHeight;
  } cases[] = {{u"Portrait", true, "210000", "297000", "201534", "288534"},
               {u"Landscape", true, "297000", "210000", "288534", "201534"},
               {u"Portrait", false, "215900", "279400", "207434", "270934"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.orientation) + (c.withSize ? " with size" : " without size"));
    auto provider = Bound();
    ComPtr<IXMLDOMDocument2> base = LoadDocument(Ticket(
        u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA4\">" +
        (c.withSize ? a4Size : std::u16string()) +
        u"</psf:Option></psf:Feature><psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"psk:" +
        std::u16string(c.orientation) + u"\"/></psf:Feature>"));
    const std::string size = "/*/psf:Property[@name='psk:PageImageableSize']/psf:Property";
    for (int call = 0; call < 2; ++call) {
      // The second call has no base ticket: the last one's size persists.
      const XmlReader xml(Capabilities(provider.Get(), call == 0 ? base.Get() : nullptr));
      EXPECT_EQ(xml.String(size + "[@name='psk:ImageableSizeWidth']/psf:Value"), c.width);
      EXPECT_EQ(xml.String(size + "[@name='psk:ImageableSizeHeight']/psf:Value"), c.height);
      const std::string area = size + "[@name='psk:ImageableArea']/psf:Property";
      EXPECT_EQ(xml.String(area + "[@name='psk:OriginWidth']/psf:Value"), "4233");
      EXPECT_EQ(xml.String(area + "[@name='psk:ExtentWidth']/psf:Value"), c.extentWidth);
      EXPECT_EQ(xml.String(area + "[@name='psk:ExtentHeight']/psf:Value"), c.extentHeight);
    }
  }
}

// The secure-print PIN of the user's settings never reaches the snapshot.
TEST_F(PrintCapabilitiesTest, TheSnapshotCarriesNoPin) {
  HANDLE printer = OpenPrinter(kPrinter);
  std::vector<BYTE> user = DriverDefault();
  auto* dm = reinterpret_cast<DriverDevmode*>(user.data());
  dm->Private.JobPin = 4711;
  PRINTER_INFO_9W info9{reinterpret_cast<DEVMODEW*>(user.data())};
  ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info9), 0));
  auto provider = Bound();
  const XmlReader xml(Capabilities(provider.Get()));
  const DriverDevmode snapshot = SnapshotDefault(xml);
  EXPECT_EQ(snapshot.Private.JobPin, 0);
  EXPECT_NE(snapshot.Private.SecureJobFlags & kSecureJobNewRecord, 0u);
}

// A per-user DEVMODE shorter than the driver's record (any application can
// store one) is taken as far as it goes; the binding neither fails nor
// writes past it.
TEST_F(PrintCapabilitiesTest, AShortPerUserDevmodeBindsWithItsPublicPart) {
  HANDLE printer = OpenPrinter(kPrinter);
  std::vector<BYTE> user = DriverDefault();
  auto* dm = reinterpret_cast<DEVMODEW*>(user.data());
  dm->dmDriverExtra = 0;
  dm->dmOrientation = DMORIENT_LANDSCAPE;
  user.resize(dm->dmSize);
  PRINTER_INFO_9W info9{dm};
  ASSERT_TRUE(SetPrinterW(printer, 9, reinterpret_cast<LPBYTE>(&info9), 0));
  auto provider = Bound();
  const XmlReader xml(Capabilities(provider.Get()));
  ASSERT_TRUE(xml.Parsed());
  EXPECT_EQ(SnapshotDefault(xml).Public.dmOrientation, DMORIENT_LANDSCAPE);
}

}  // namespace
}  // namespace pttest
