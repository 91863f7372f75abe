// The Print Schema document layer on its own: qualified names and new
// prefixes, the named-child finder (walking and through the root index),
// feature options and values read through parameter references.
#include <string>

#include "PrintSchemaDom.h"
#include "ProviderTestSupport.h"
#include "platform/WinString.h"

namespace pttest {
namespace {

// Loads a test document and sets up the PrintSchemaDom layer over it. Each test must call
// ReleaseSchemaDom before calling Open again.
class SchemaDom : public ::testing::Test {
 protected:
  void Open(std::u16string_view xml) {
    m_doc = LoadDocument(xml);
    // ASSERT inside a void helper only leaves the helper, so tests keep running on a failed init.
    ASSERT_EQ(InitSchemaDom(&m_dom, m_doc.Get()), S_OK);
  }
  // Runs even when Open was never called; m_dom starts zeroed.
  void TearDown() override { ReleaseSchemaDom(&m_dom); }
  // The name attribute's text of what FindNamedChild finds on the root ("" for nothing).
  std::string RootChild(const WCHAR* base, const WCHAR* uri, const WCHAR* local) {
    ComPtr<IXMLDOMElement> found;
    // Searches the root's children for a child of the given kind whose name resolves to (uri,
    // local). The returned text is the whole element's XML, not only its name.
    const HRESULT hr = FindNamedChild(&m_dom, m_dom.root, base, uri, local, found.Put());
    // A result is found exactly when the call returns S_OK; any other result counts as not found.
    EXPECT_EQ(hr == S_OK, static_cast<bool>(found));
    if (hr != S_OK) return "";
    return XmlOf(found.Get());
  }

  ComPtr<IXMLDOMDocument2> m_doc;
  PrintSchemaDom m_dom{};
};

TEST_F(SchemaDom, QualifiedNamesUseTheManagersPrefixesAndDeclareNewOnes) {
  // The PrintCapabilities root has to be closed by hand because Ticket always closes PrintTicket.
  Open(TicketOpening(u"PrintCapabilities") + u"</psf:PrintCapabilities>");
  BstrPtr q;
  // The ::kPsfUri and ::kPskUri constants are the global-scope ones, not the pttest char strings.
  ASSERT_EQ(BuildQName(&m_dom, m_dom.root, ::kPsfUri, u"Feature", q.Put()), S_OK);
  EXPECT_EQ(Utf8(q.Text()), "psf:Feature");
  ASSERT_EQ(BuildQName(&m_dom, m_dom.root, PrivateNamespaceUri, u"Upper", q.Put()), S_OK);
  EXPECT_EQ(Utf8(q.Text()), "ns0000:Upper");
  // A URI the manager lacks gets the first prefix the root leaves free, declared there.
  ASSERT_EQ(BuildQName(&m_dom, m_dom.root, u"urn:other", u"Thing", q.Put()), S_OK);
  EXPECT_EQ(Utf8(q.Text()), "ns0001:Thing");
  // A second name in the same URI reuses the prefix declared by the first call.
  ASSERT_EQ(BuildQName(&m_dom, m_dom.root, u"urn:other", u"Again", q.Put()), S_OK);
  EXPECT_EQ(Utf8(q.Text()), "ns0001:Again");
  EXPECT_NE(XmlOf(m_doc.Get()).find("xmlns:ns0001=\"urn:other\""), std::string::npos);
  const std::u16string longName(10000, u'a');
  // An oversized local part and a null one are both rejected, not truncated.
  EXPECT_EQ(BuildQName(&m_dom, m_dom.root, ::kPskUri, longName.c_str(), q.Put()), E_INVALIDARG);
  EXPECT_EQ(BuildQName(&m_dom, m_dom.root, ::kPskUri, nullptr, q.Put()), E_INVALIDARG);

  // The reading helpers of qualified names.
  ASSERT_EQ(LocalPartOf(u"psk:A:B", q.Put()), S_OK);
  EXPECT_EQ(Utf8(q.Text()), "A:B");
  ASSERT_EQ(LocalPartOf(u"Plain", q.Put()), S_OK);
  EXPECT_EQ(Utf8(q.Text()), "Plain");
  ASSERT_EQ(NamespaceOfPrefix(&m_dom, u"ns0000:X", q.Put()), S_OK);
  EXPECT_EQ(Utf8(q.Text()), kPrivateUri);
  // An unknown prefix is S_FALSE, not an error, and leaves the output null.
  EXPECT_EQ(NamespaceOfPrefix(&m_dom, u"zz:X", q.Put()), S_FALSE);
  EXPECT_FALSE(q);
}

// Each row is a root child and whether it is found as (psk, "PageOrientation").
TEST_F(SchemaDom, NamedChildrenMatchBaseNameFrameworkAndExactName) {
  const struct {
    const char* what;
    std::u16string body;
    bool found;
  } cases[] = {
      {"psk name", u"<psf:Feature name=\"psk:PageOrientation\"/>", true},
      {"private namespace, same local name", u"<psf:Feature name=\"ns0000:PageOrientation\"/>", false},
      {"no prefix", u"<psf:Feature name=\"PageOrientation\"/>", false},
      {"a prefix only the document binds to psk",
       u"<psf:Feature xmlns:k=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\" "
       u"name=\"k:PageOrientation\"/>",
       false},
      {"other case", u"<psf:Feature name=\"psk:pageorientation\"/>", false},
      {"an Option, not a Feature", u"<psf:Option name=\"psk:PageOrientation\"/>", false},
      {"outside the framework", u"<psk:Feature name=\"psk:PageOrientation\"/>", false},
      {"no name", u"<psf:Feature/>", false},
  };
  // Each case runs twice, by walking and through the root index, and both must agree.
  for (const auto& c : cases) {
    for (const bool indexed : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (indexed ? ", indexed" : ", walked"));
      // Releases the previous iteration's layer before reopening; TearDown releases only the last
      // one.
      ReleaseSchemaDom(&m_dom);
      // A non-matching psk:Other feature comes first, so the search has to skip past it.
      Open(Ticket(u"<psf:Feature name=\"psk:Other\"/>" + c.body));
      if (indexed) {
        ASSERT_EQ(IndexRootChildren(&m_dom), S_OK);
      }
      // Rows show that a match needs the psk prefix as the layer binds it, an exact case match, a
      // psf:Feature element and a name.
      EXPECT_EQ(!RootChild(u"Feature", ::kPskUri, u"PageOrientation").empty(), c.found);
    }
  }
  // The first of two of the same name; a change through the layer drops the index.
  ReleaseSchemaDom(&m_dom);
  Open(Ticket(u"<psf:Feature name=\"psk:JobInputBin\"><psf:Option name=\"psk:First\"/></psf:Feature>"
              u"<psf:Feature name=\"psk:JobInputBin\"><psf:Option name=\"psk:Second\"/></psf:Feature>"));
  ASSERT_EQ(IndexRootChildren(&m_dom), S_OK);
  // With two features of the same name, the index keeps the first one.
  EXPECT_NE(RootChild(u"Feature", ::kPskUri, u"JobInputBin").find("First"), std::string::npos);
  ComPtr<IXMLDOMElement> replaced;
  ASSERT_EQ(ReplaceFeature(&m_dom, ::kPskUri, u"JobInputBin", replaced.Put()), S_OK);
  // After ReplaceFeature, the lookup finds the new, empty feature, so the index is not left
  // pointing at the old element.
  EXPECT_EQ(RootChild(u"Feature", ::kPskUri, u"JobInputBin"), "<psf:Feature name=\"psk:JobInputBin\"/>");
}

TEST_F(SchemaDom, FeatureOptionsAndValuesThroughParameterReferences) {
  Open(Ticket(
      u"<psf:Feature name=\"psk:PageOrientation\"><psf:Option name=\"ns0000:Landscape\"/></psf:Feature>"
      u"<psf:Feature name=\"psk:PageOutputColor\"><psf:Option name=\"psk:Grayscale\"/></psf:Feature>"
      u"<psf:Feature name=\"psk:PageMediaSize\"><psf:Option name=\"psk:ISOA5\">"
      u"<psf:ScoredProperty name=\"psk:MediaSizeWidth\"><psf:ParameterRef name=\"psk:PageScalingScale\"/></psf:ScoredProperty>"
      u"<psf:ScoredProperty name=\"psk:MediaSizeHeight\"><psf:Value xsi:type=\"xsd:string\">1</psf:Value>"
      u"<psf:Value xsi:type=\"xsd:integer\">210000</psf:Value></psf:ScoredProperty>"
      u"<psf:ScoredProperty name=\"psk:Other\"><psf:ParameterRef name=\"psk:Missing\"/></psf:ScoredProperty>"
      u"</psf:Option></psf:Feature>"
      u"<psf:ParameterInit name=\"psk:PageScalingScale\"><psf:Value xsi:type=\"xsd:integer\">148000</psf:Value></psf:ParameterInit>"));
  // The index built in the second pass is kept until TearDown releases the layer.
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed ? "indexed" : "walked");
    if (indexed) {
        ASSERT_EQ(IndexRootChildren(&m_dom), S_OK);
      }
    BstrPtr option;
    // The last two outputs, the feature and option elements, are optional and may be null.
    ASSERT_EQ(FindFeatureOption(&m_dom, ::kPskUri, u"PageOrientation", option.Put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(Utf8(option.Text()), "Landscape") << "the option's namespace is not looked at";
    ASSERT_EQ(FindFeatureOption(&m_dom, ::kPskUri, u"PageOutputColor", option.Put(), nullptr, nullptr), S_OK);
    EXPECT_EQ(Utf8(option.Text()), "Grayscale");
    EXPECT_EQ(FindFeatureOption(&m_dom, ::kPskUri, u"JobInputBin", option.Put(), nullptr, nullptr), S_FALSE);
    EXPECT_FALSE(option);

    ComPtr<IXMLDOMElement> feature, size;
    // `size` gets the selected Option element, which holds the ScoredProperties read below.
    ASSERT_EQ(FindFeatureOption(&m_dom, ::kPskUri, u"PageMediaSize", option.Put(), feature.Put(), size.Put()), S_OK);
    BstrPtr text;
    ASSERT_EQ(ReadScoredPropertyValue(&m_dom, size.Get(), u"MediaSizeWidth", text.Put()), S_OK);
    // The width's ParameterRef is followed to the root ParameterInit of the same name.
    EXPECT_EQ(Utf8(text.Text()), "148000") << "through the ParameterRef";
    ASSERT_EQ(ReadScoredPropertyValue(&m_dom, size.Get(), u"MediaSizeHeight", text.Put()), S_OK);
    // Of the two values, the one typed xsd:integer is taken, even though it is not the first.
    EXPECT_EQ(Utf8(text.Text()), "210000") << "the integer value, not the first";
    // A ParameterRef with no matching ParameterInit gives S_FALSE, while a missing ScoredProperty
    // gives E_INVALIDARG.
    EXPECT_EQ(ReadScoredPropertyValue(&m_dom, size.Get(), u"Other", text.Put()), S_FALSE);
    EXPECT_EQ(ReadScoredPropertyValue(&m_dom, size.Get(), u"MediaSizeDepth", text.Put()), E_INVALIDARG);
    ASSERT_EQ(ReadParameterInitValue(&m_dom, ::kPskUri, u"PageScalingScale", text.Put()), S_OK);
    EXPECT_EQ(Utf8(text.Text()), "148000");
  }
}

}  // namespace
}  // namespace pttest
