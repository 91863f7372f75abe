// The COM layer and the XML document object model of the stand-in: BSTR and
// VARIANT helpers, class creation, and the DOM behaviours the PrintTicket
// provider relies on, each checked by reading the serialised document back
// with libxml2 on its own.
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>
#include <utility>

#include "platform/ComPtr.h"
#include "platform/Control.h"
#include "platform/MsXml.h"
#include "platform/WinBase.h"
#include "platform/WinString.h"

namespace {

constexpr const char16_t* kPsf = u"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
constexpr const char16_t* kXsi = u"http://www.w3.org/2001/XMLSchema-instance";

// createNode takes the node type as a VARIANT, so this wraps a DOMNodeType as VT_I4. There is no
// BSTR inside, so the caller has nothing to clear.
VARIANT Kind(DOMNodeType type) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = type;
  return v;
}

// Converts the BSTR text to UTF-8 so it can be compared with std::string expectations and with
// libxml2 output.
std::string Utf8(const BstrPtr& b) { return platform::Utf16ToUtf8(b.Text()); }

// A failed creation is recorded as a non-fatal expectation, and the empty pointer is returned as
// is.
ComPtr<IXMLDOMDocument2> NewDocument() {
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc.PutVoid()),
            S_OK);
  return doc;
}

// A refused text does not give a failing HRESULT: loadXML answers S_FALSE with VARIANT_FALSE.
// expectSuccess chooses which pair is expected. The document is returned either way so callers can
// read parseError or documentElement afterwards.
ComPtr<IXMLDOMDocument2> Load(const char16_t* xml, bool expectSuccess = true) {
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  VARIANT_BOOL ok = VARIANT_FALSE;
  BstrPtr text(xml);
  const HRESULT hr = doc->loadXML(text.Get(), &ok);
  EXPECT_EQ(hr, expectSuccess ? S_OK : S_FALSE);
  EXPECT_EQ(ok, expectSuccess ? VARIANT_TRUE : VARIANT_FALSE);
  return doc;
}

ComPtr<IXMLDOMElement> Root(IXMLDOMDocument2* doc) {
  ComPtr<IXMLDOMElement> root;
  EXPECT_EQ(doc->get_documentElement(root.Put()), S_OK);
  return root;
}

// Serialises through get_xml and returns UTF-8. It is used on whole documents and on single nodes.
std::string Xml(IXMLDOMNode* node) {
  BstrPtr xml;
  EXPECT_EQ(node->get_xml(xml.Put()), S_OK);
  return Utf8(xml);
}

// The prefix in name is bound to uri by createNode. The node is then queried for IXMLDOMElement,
// so a failure there shows up as an empty pointer.
ComPtr<IXMLDOMElement> NewElement(IXMLDOMDocument2* doc, const char16_t* name, const char16_t* uri) {
  ComPtr<IXMLDOMNode> node;
  BstrPtr n(name), u(uri);
  EXPECT_EQ(doc->createNode(Kind(NODE_ELEMENT), n.Get(), u.Get(), node.Put()), S_OK);
  return node.As<IXMLDOMElement>(IID_IXMLDOMElement);
}

// Follows the create, put_value, setAttributeNode sequence and returns the first failing HRESULT.
// This lets tests expect E_FAIL from either createNode or setAttributeNode.
HRESULT SetAttribute(IXMLDOMDocument2* doc, IXMLDOMElement* element, const char16_t* name, const char16_t* uri,
                     const char16_t* value) {
  ComPtr<IXMLDOMNode> node;
  BstrPtr n(name), u(uri), v(value);
  HRESULT hr = doc->createNode(Kind(NODE_ATTRIBUTE), n.Get(), u.Get(), node.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMAttribute> attribute = node.As<IXMLDOMAttribute>(IID_IXMLDOMAttribute);
  VARIANT var;
  VariantInit(&var);
  var.vt = VT_BSTR;
  // var only borrows v's string and is never cleared, so the BstrPtr v alone frees it.
  var.bstrVal = v.Get();
  hr = attribute->put_value(var);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMAttribute> replaced;
  // replaced receives the attribute of the same name that was displaced, if there was one, and the
  // ComPtr releases it.
  return element->setAttributeNode(attribute.Get(), replaced.Put());
}

// libxml2 on its own: the document parsed from the stand-in's output.
class Reparsed {
 public:
  // XML_PARSE_NONET keeps libxml2 off the network. If the text is rejected, m_doc stays null, and
  // operator bool reports that.
  explicit Reparsed(const std::string& xml)
      : m_doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET)) {}
  ~Reparsed() { xmlFreeDoc(m_doc); }
  // Yields null when parsing failed, so callers check the object before using the root.
  xmlNodePtr Root() const { return m_doc ? xmlDocGetRootElement(m_doc) : nullptr; }
  explicit operator bool() const { return m_doc != nullptr; }

 private:
  xmlDocPtr m_doc;
};

// xmlNodeGetContent returns a freshly allocated copy of all descendant text, freed here with
// xmlFree. A null result becomes an empty string.
std::string Content(xmlNodePtr n) {
  xmlChar* c = xmlNodeGetContent(n);
  std::string s = c ? reinterpret_cast<const char*>(c) : "";
  xmlFree(c);
  return s;
}

TEST(Bstr, LengthTerminatorAndCountedHeap) {
  // HeapLiveBlocks counts live allocations. Each BSTR adds one block, and freeing them all must
  // return the count to this baseline.
  const std::size_t before = platform::HeapLiveBlocks();
  BSTR b = SysAllocString(u"Zg==");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(SysStringLen(b), 4u);
  EXPECT_EQ(b[4], 0);
  EXPECT_EQ(platform::HeapLiveBlocks(), before + 1);
  // Only the first 3 characters are copied, and a terminator is added after them, so the result
  // reads as "abc".
  BSTR part = SysAllocStringLen(u"abcdef", 3);
  EXPECT_EQ(std::u16string(part), u"abc");
  SysFreeString(part);
  SysFreeString(b);
  SysFreeString(nullptr);
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(platform::HeapLiveBlocks(), before);

  // With 1, only the very next allocation fails (the SysAllocString). The CoTaskMemAlloc after it
  // succeeds. The setting is put back to 0 before the test ends.
  platform::HeapFailNthAllocation(1);
  EXPECT_EQ(SysAllocString(u"x"), nullptr);
  void* next = CoTaskMemAlloc(4);
  EXPECT_NE(next, nullptr) << "only the first allocation fails";
  CoTaskMemFree(next);
  platform::HeapFailNthAllocation(0);
}

TEST(Variant, ClearFreesTheText) {
  const std::size_t before = platform::HeapLiveBlocks();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"text");
  // VariantClear frees the held BSTR and resets vt to VT_EMPTY. The block count returning to
  // before shows the string was freed.
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(v.vt, VT_EMPTY);
  EXPECT_EQ(platform::HeapLiveBlocks(), before);
}

TEST(CoCreateInstance, ServesTheTwoClassesOnly) {
  struct Case {
    CLSID clsid;
    IUnknown* outer;
    DWORD context;
    IID iid;
    HRESULT result;
  } const cases[] = {
      {CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, S_OK},
      {CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMNode, S_OK},
      {CLSID_MXNamespaceManager60, nullptr, CLSCTX_INPROC_SERVER, IID_IMXNamespaceManager, S_OK},
      {CLSID_MXNamespaceManager60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, E_NOINTERFACE},
      {CLSID_DOMDocument60, nullptr, CLSCTX_LOCAL_SERVER, IID_IXMLDOMDocument2, REGDB_E_CLASSNOTREG},
      {IID_IClassFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    // Starting at a non-null value proves that failing calls write null rather than leaving the
    // output untouched.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CoCreateInstance(c.clsid, c.outer, c.context, c.iid, &object), c.result);
    EXPECT_EQ(object != nullptr, c.result == S_OK);
    // Only successful creations hand back a reference, so only those are released.
    if (object) static_cast<IUnknown*>(object)->Release();
  }
  ComPtr<IXMLDOMDocument2> outer = NewDocument();
  void* object = nullptr;
  // A non-null outer object asks for aggregation, which is refused with CLASS_E_NOAGGREGATION.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, outer.Get(), CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
  // The injected ERROR_NOT_ENOUGH_MEMORY surfaces as E_OUTOFMEMORY with a null output. ClearFaults
  // stops it affecting later calls.
  platform::InjectFault("CoCreateInstance", ERROR_NOT_ENOUGH_MEMORY);
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            E_OUTOFMEMORY);
  EXPECT_EQ(object, nullptr);
  platform::ClearFaults();
}

TEST(XmlDom, PutTextMakesATextNodeThatIsNeverParsed) {
  ComPtr<IXMLDOMDocument2> doc = Load(u"<a/>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  // Each text holds characters that are markup when parsed: &, <, ]]>, quotes, and an already
  // escaped entity. put_text must store them literally, get_text must return them unchanged, and
  // libxml2 must read the same content back, which shows the serialiser escaped them.
  for (const char16_t* text : {u"A & B <x>", u"&amp;", u"]]> \"quoted\" 'single'"}) {
    BstrPtr t(text);
    ASSERT_EQ(root->put_text(t.Get()), S_OK);
    BstrPtr back;
    EXPECT_EQ(root->get_text(back.Put()), S_OK);
    EXPECT_EQ(std::u16string(back.Text()), text);
    Reparsed independent(Xml(doc.Get()));
    ASSERT_TRUE(independent);
    EXPECT_EQ(Content(independent.Root()), platform::Utf16ToUtf8(text));
  }
}

TEST(XmlDom, LoadDropsBlankTextAndTextIsTrimmed) {
  // v's text "  12 \n" is trimmed to "12". The whitespace-only text between elements is dropped. w
  // keeps its blank text because of xml:space="preserve".
  ComPtr<IXMLDOMDocument2> doc = Load(u"<r>\n  <v>  12 \n</v>\n  <w xml:space=\"preserve\">  </w>\n</r>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(children.Put()), S_OK);
  LONG n = 0;
  children->get_length(&n);
  EXPECT_EQ(n, 2) << "whitespace between elements is gone";
  ComPtr<IXMLDOMNode> v;
  ASSERT_EQ(children->get_item(0, v.Put()), S_OK);
  BstrPtr text;
  EXPECT_EQ(v->get_text(text.Put()), S_OK);
  EXPECT_EQ(std::u16string(text.Text()), u"12");
  ComPtr<IXMLDOMNode> w, blank;
  ASSERT_EQ(children->get_item(1, w.Put()), S_OK);
  EXPECT_EQ(w->get_firstChild(blank.Put()), S_OK) << "xml:space=preserve keeps it";
  // Index 2 is past the two children and answers S_FALSE rather than an error.
  EXPECT_EQ(children->get_item(2, w.Put()), S_FALSE);
}

TEST(XmlDom, LoadRefusesWhatMsxmlRefuses) {
  // In order: empty, unclosed, mismatched end tag, undeclared prefix, an internal DTD entity, a
  // prefix bound to an empty URI, and bare text. Every one must leave no document element.
  for (const char16_t* bad : {u"", u"<a>", u"<a><b></a>", u"<p:a/>", u"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
                              u"<a xmlns:p=\"\"/>", u"text only"}) {
    SCOPED_TRACE(platform::Utf16ToUtf8(bad));
    ComPtr<IXMLDOMDocument2> doc = Load(bad, false);
    ComPtr<IXMLDOMElement> root;
    EXPECT_EQ(doc->get_documentElement(root.Put()), S_FALSE);
    EXPECT_FALSE(root);
  }
  // The text's own encoding declaration does not matter: it is a string.
  Load(u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00e9</a>");
}

// If no parse-error object comes back, this returns an empty string and leaves *code as the caller
// set it.
std::u16string Reason(IXMLDOMDocument2* doc, LONG* code) {
  ComPtr<IXMLDOMParseError> error;
  EXPECT_EQ(doc->get_parseError(error.Put()), S_OK);
  BstrPtr reason;
  if (!error) return std::u16string();
  error->get_errorCode(code);
  error->get_reason(reason.Put());
  return reason.Text();
}

// Each limit with its own reason: size, attributes per element, nesting
// depth, namespace declarations in scope, and no document type declaration
// (so no entity either).
TEST(XmlDom, LoadRefusesTextsBeyondItsLimitsBeforeParsing) {
  std::u16string many = u"<r";
  // The loop runs up to the limit inclusive, which gives one attribute too many (257 against the
  // reported 256). Each value is '>', so the end of the tag must be found outside quotes.
  for (std::size_t i = 0; i <= kXmlMaxAttributes; ++i) many += u" a" + platform::Utf8ToUtf16(std::to_string(i)) + u"='>'";
  many += u"/>";
  // The x's alone fill the limit, and the surrounding tags push the document over it.
  std::u16string big = u"<r>" + std::u16string(kXmlMaxDocumentBytes, u'x') + u"</r>";
  // Up to the limit is fine; what is inside quotes, comments and CDATA is no attribute.
  std::u16string fine = u"<r a=\"x=y\" b='=='";
  // Two attributes plus indexes 2 up to limit-1 make exactly the limit (256). The '=' signs in
  // values, the comment, the CDATA section, the processing instruction and the child's own
  // attribute must not count for r.
  for (std::size_t i = 2; i < kXmlMaxAttributes; ++i) fine += u" a" + platform::Utf8ToUtf16(std::to_string(i)) + u"='1'";
  fine += u"><!-- c=1 d=2 --><![CDATA[<e f=1>]]><?pi g=1?><i x='1'/></r>";
  // Nesting: an empty element at the bottom counts as a level.
  auto nested = [](std::size_t levels, const char16_t* bottom) {
    std::u16string text;
    // Each level carries a='/' so that a slash inside a value is not taken for a self-closing tag.
    for (std::size_t i = 0; i < levels; ++i) text += u"<e a='/'>";
    text += bottom;
    for (std::size_t i = 0; i < levels; ++i) text += u"</e>";
    return text;
  };
  // deepest is 255 levels of e plus f, which makes 256 levels and is accepted. tooDeep is 257.
  // farTooDeep is 10000 levels with nothing at the bottom.
  const std::u16string deepest = nested(kXmlMaxDepth - 1, u"<f/>"), tooDeep = nested(kXmlMaxDepth, u"<f/>"),
                       farTooDeep = nested(10000, u"");
  const std::u16string entities =
      u"<!DOCTYPE r [<!ENTITY e \"" + std::u16string(1000, u'x') + u"\">]><r>" + [] {
        std::u16string refs;
        for (int i = 0; i < 200; ++i) refs += u"&e;";
        return refs;
      }() + u"</r>";
  // Namespace declarations in scope: each element's own and its ancestors'
  // count; a sibling's end takes its declarations out of scope.
  auto declaring = [](std::size_t from, std::size_t count) {
    std::u16string text = u"<e";
    for (std::size_t i = from; i < from + count; ++i) {
      const std::u16string n = platform::Utf8ToUtf16(std::to_string(i));
      // Odd indexes write " xmlns:pN='u:N'" and even ones write a newline, spaces around '=' and
      // double quotes. The counter must handle both styles.
      text += (i % 2 ? u" xmlns:p" : u"\n xmlns:p") + n + (i % 2 ? u"='u:" : u" = \"u:") + n + (i % 2 ? u"'" : u"\"");
    }
    return text + u">";
  };
  // At f, inScope has 128 + 127 prefixed declarations plus f's default one, which makes 256.
  // tooMany has 257. outOfScope never has more than 200 in scope, and g's value 'xmlns:x' is only
  // text.
  const std::u16string inScope = declaring(0, 128) + declaring(128, 127) + u"<f xmlns='u:d'/></e></e>",
                       outOfScope = u"<r>" + declaring(0, 200) + u"</e>" + declaring(200, 200) + u"</e><g a='xmlns:x'/></r>",
                       tooMany = declaring(0, 128) + declaring(128, 128) + u"<f xmlns='u:d'/></e></e>";
  struct Case {
    const char* name;
    const std::u16string* text;
    // The errorCode expected from parseError: S_OK for accepted texts, whose reason is then empty.
    LONG code;
    const char16_t* reason;
  };
  const Case cases[] = {
      {"namespace declarations in scope up to the limit", &inScope, S_OK, u""},
      {"declarations of siblings are not in scope together", &outOfScope, S_OK, u""},
      {"one namespace declaration in scope too many", &tooMany, XML_E_LIMIT,
       u"An element has more than 256 namespace declarations in scope."},
      {"one attribute too many", &many, XML_E_LIMIT, u"An element has more than 256 attributes."},
      {"a document over the size limit", &big, XML_E_LIMIT, u"The document is larger than 8388608 bytes."},
      {"attribute-like text elsewhere", &fine, S_OK, u""},
      {"nested to the limit", &deepest, S_OK, u""},
      {"nested one level too deep", &tooDeep, XML_E_LIMIT, u"Elements are nested more than 256 levels deep."},
      {"nested 10,000 levels deep", &farTooDeep, XML_E_LIMIT, u"Elements are nested more than 256 levels deep."},
      {"an entity declared and repeated",
       &entities, XML_E_LIMIT, u"The document has a document type declaration (entities and DTDs are not taken)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Success is expected exactly when the case's code is S_OK.
    ComPtr<IXMLDOMDocument2> doc = Load(c.text->c_str(), c.code == S_OK);
    // Preset to -1 so the check fails if no parse-error object writes a code.
    LONG code = -1;
    EXPECT_EQ(Reason(doc.Get(), &code), c.reason);
    EXPECT_EQ(code, c.code);
  }
  // An ordinary syntax error, and a load that works after it, clear the limit's report.
  ComPtr<IXMLDOMDocument2> doc = Load(u"<a>", false);
  // Starting at 0, distinct from E_FAIL, shows the error code was actually written. A syntax error
  // reports E_FAIL, not XML_E_LIMIT.
  LONG code = 0;
  EXPECT_FALSE(Reason(doc.Get(), &code).empty());
  EXPECT_EQ(code, E_FAIL);
}

TEST(XmlDom, NodeListsFollowChangesWhileSteppingOn) {
  ComPtr<IXMLDOMDocument2> doc = Load(u"<r><a/><b/><c/><d/></r>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ComPtr<IXMLDOMNodeList> children;
  ASSERT_EQ(root->get_childNodes(children.Put()), S_OK);
  auto name = [](IXMLDOMNode* n) {
    BstrPtr b;
    n->get_nodeName(b.Put());
    return Utf8(b);
  };
  ComPtr<IXMLDOMNode> a, b, next, removed, appended;
  // Two nextNode calls leave the cursor at index 2.
  ASSERT_EQ(children->nextNode(a.Put()), S_OK);
  ASSERT_EQ(children->nextNode(b.Put()), S_OK);
  EXPECT_EQ(name(b.Get()), "b");
  // The list is live: with b removed and a moved to the end, the cursor's
  // third item is a.
  ASSERT_EQ(root->removeChild(b.Get(), removed.Put()), S_OK);
  // A removal alone moves the list on: its second item is now c.
  ASSERT_EQ(children->get_item(1, next.Put()), S_OK);
  EXPECT_EQ(name(next.Get()), "c");
  ASSERT_EQ(root->appendChild(a.Get(), appended.Put()), S_OK);
  // The cursor counts by index: after the changes the children are c, d, a, and index 2 is a.
  ASSERT_EQ(children->nextNode(next.Put()), S_OK);
  EXPECT_EQ(name(next.Get()), "a") << "children are now c, d, a";
  // The cursor now sits at index 3, equal to the length, so there is no next node.
  EXPECT_EQ(children->nextNode(next.Put()), S_FALSE);
  // Items asked backwards and forwards answer by index.
  for (const auto& [index, expected] : {std::pair{1, "d"}, std::pair{0, "c"}, std::pair{2, "a"}, std::pair{1, "d"}}) {
    ASSERT_EQ(children->get_item(index, next.Put()), S_OK);
    EXPECT_EQ(name(next.Get()), expected) << index;
  }
  // Index 3 equals the length and -1 is negative. Both answer S_FALSE rather than an error.
  EXPECT_EQ(children->get_item(3, next.Put()), S_FALSE);
  EXPECT_EQ(children->get_item(-1, next.Put()), S_FALSE);
  // reset puts the cursor back at index 0, and the item requests above did not move it, so the
  // next node is c.
  ASSERT_EQ(children->reset(), S_OK);
  ASSERT_EQ(children->nextNode(next.Put()), S_OK);
  EXPECT_EQ(name(next.Get()), "c");
}

TEST(XmlDom, NewElementsReuseTheRootDeclarationOrDeclareTheirOwn) {
  ComPtr<IXMLDOMDocument2> doc =
      Load(u"<psf:PrintTicket xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\"/>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ComPtr<IXMLDOMElement> feature = NewElement(doc.Get(), u"psf:Feature", kPsf);
  ComPtr<IXMLDOMElement> other = NewElement(doc.Get(), u"q:Thing", u"urn:other");
  ComPtr<IXMLDOMNode> appended;
  ASSERT_EQ(root->appendChild(feature.Get(), appended.Put()), S_OK);
  ASSERT_EQ(feature->appendChild(other.Get(), appended.Put()), S_OK);
  const std::string xml = Xml(doc.Get());
  // psf:Feature is written without a declaration because the root already binds psf to kPsf.
  // q:Thing has no binding in scope, so it declares xmlns:q on itself.
  EXPECT_NE(xml.find("<psf:Feature><q:Thing xmlns:q=\"urn:other\"/></psf:Feature>"), std::string::npos) << xml;
  BstrPtr uri, base, prefix;
  other->get_namespaceURI(uri.Put());
  other->get_baseName(base.Put());
  other->get_prefix(prefix.Put());
  EXPECT_EQ(Utf8(uri), "urn:other");
  EXPECT_EQ(Utf8(base), "Thing");
  EXPECT_EQ(Utf8(prefix), "q");

  ComPtr<IXMLDOMNode> bad;
  // Refused in turn: a prefix with an empty URI, a name starting with a digit, two colons, and the
  // reserved xmlns prefix. Each gives E_FAIL.
  for (const char16_t* name : {u"p:a", u"1a", u"a:b:c", u"xmlns:a"}) {
    BstrPtr n(name), u(name == std::u16string(u"p:a") ? u"" : u"urn:x");
    EXPECT_EQ(doc->createNode(Kind(NODE_ELEMENT), n.Get(), u.Get(), bad.Put()), E_FAIL) << platform::Utf16ToUtf8(name);
  }
  BstrPtr n(u"a"), u(u"");
  // A text node type is turned away with E_INVALIDARG, unlike the name errors, which give E_FAIL.
  EXPECT_EQ(doc->createNode(Kind(NODE_TEXT), n.Get(), u.Get(), bad.Put()), E_INVALIDARG);
}

TEST(XmlDom, AttributesAreBoundWhereTheyAreSet) {
  ComPtr<IXMLDOMDocument2> doc = Load(
      u"<psf:PrintCapabilities xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\""
      u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"/>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  ComPtr<IXMLDOMElement> value = NewElement(doc.Get(), u"psf:Value", kPsf);
  ComPtr<IXMLDOMNode> appended;
  ASSERT_EQ(root->appendChild(value.Get(), appended.Put()), S_OK);
  // The root binds xsi, and the value "xsd:integer" is stored as plain text.
  EXPECT_EQ(SetAttribute(doc.Get(), value.Get(), u"xsi:type", kXsi, u"xsd:integer"), S_OK);
  EXPECT_EQ(SetAttribute(doc.Get(), value.Get(), u"name", u"", u"first"), S_OK);
  // The second unprefixed "name" replaces the first, so the element ends with two attributes.
  EXPECT_EQ(SetAttribute(doc.Get(), value.Get(), u"name", u"", u"second & last"), S_OK) << "replaces the first";
  // "xmlns:ns0001" set as an attribute becomes a declaration of the root.
  EXPECT_EQ(SetAttribute(doc.Get(), root.Get(), u"xmlns:ns0001", u"", u"urn:new"), S_OK);
  // Declaring the same prefix with the same URI again is accepted. Rebinding it to another URI, as
  // in the next line, fails.
  EXPECT_EQ(SetAttribute(doc.Get(), root.Get(), u"xmlns:ns0001", u"", u"urn:new"), S_OK) << "same binding again";
  EXPECT_EQ(SetAttribute(doc.Get(), root.Get(), u"xmlns:ns0001", u"", u"urn:changed"), E_FAIL);
  EXPECT_EQ(SetAttribute(doc.Get(), value.Get(), u"p:a", u"", u"x"), E_FAIL) << "a prefix needs a namespace";

  Reparsed independent(Xml(doc.Get()));
  ASSERT_TRUE(independent);
  xmlNodePtr r = independent.Root();
  // xmlSearchNs looks from the root up, so finding ns0001 there shows the declaration landed on
  // the root.
  ASSERT_NE(xmlSearchNs(r->doc, r, BAD_CAST "ns0001"), nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(xmlSearchNs(r->doc, r, BAD_CAST "ns0001")->href), "urn:new");
  // The load kept no whitespace text, and Value is the only appended child, so the first child is
  // Value.
  xmlNodePtr v = r->children;
  ASSERT_NE(v, nullptr);
  // xmlGetNsProp matches by namespace URI and local name, so the check does not depend on the xsi
  // prefix. xmlGetNoNsProp only sees attributes without a namespace. Both results are the caller's
  // to free.
  xmlChar* type = xmlGetNsProp(v, BAD_CAST "type", BAD_CAST "http://www.w3.org/2001/XMLSchema-instance");
  xmlChar* name = xmlGetNoNsProp(v, BAD_CAST "name");
  EXPECT_STREQ(reinterpret_cast<const char*>(type), "xsd:integer");
  EXPECT_STREQ(reinterpret_cast<const char*>(name), "second & last");
  xmlFree(type);
  xmlFree(name);

  // Looked up by the qualified name as written.
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  // Expects two attributes: xsi:type and the replaced name.
  ASSERT_EQ(value->get_attributes(attributes.Put()), S_OK);
  LONG count = 0;
  attributes->get_length(&count);
  EXPECT_EQ(count, 2);
  ComPtr<IXMLDOMNode> found;
  BstrPtr qname(u"xsi:type"), local(u"type");
  EXPECT_EQ(attributes->getNamedItem(qname.Get(), found.Put()), S_OK);
  // The local name alone does not match a prefixed attribute. The lookup answers S_FALSE and
  // clears the output.
  EXPECT_EQ(attributes->getNamedItem(local.Get(), found.Put()), S_FALSE);
  EXPECT_FALSE(found);
}

TEST(XmlDom, RemovedAndReplacedNodesStayUsable) {
  ComPtr<IXMLDOMElement> orphan;
  {
    ComPtr<IXMLDOMDocument2> doc = Load(u"<r><a>one</a><b/></r>");
    ComPtr<IXMLDOMElement> root = Root(doc.Get());
    ComPtr<IXMLDOMNode> first, removed, parent;
    ASSERT_EQ(root->get_firstChild(first.Put()), S_OK);
    ASSERT_EQ(root->removeChild(first.Get(), removed.Put()), S_OK);
    // The node is already detached, so removing it again is an invalid argument.
    EXPECT_EQ(root->removeChild(first.Get(), removed.Put()), E_INVALIDARG) << "no longer a child";
    // A detached node has no parent and answers S_FALSE.
    EXPECT_EQ(first->get_parentNode(parent.Put()), S_FALSE);
    orphan = first.As<IXMLDOMElement>(IID_IXMLDOMElement);
    EXPECT_EQ(Xml(doc.Get()).find("one"), std::string::npos);
    // Appending a node into itself or under its own child is refused.
    ComPtr<IXMLDOMNode> appended, b;
    // With a removed, the first child is now b.
    root->get_firstChild(b.Put());
    // root is b's ancestor, so putting it under b would make a cycle, and it is refused with
    // E_FAIL. The next line refuses b under itself the same way.
    EXPECT_EQ(b->appendChild(root.Get(), appended.Put()), E_FAIL);
    EXPECT_EQ(b->appendChild(b.Get(), appended.Put()), E_FAIL);
    // A second document element is refused.
    EXPECT_EQ(doc->appendChild(orphan.Get(), appended.Put()), E_FAIL);
  }
  // The document is gone from the caller's hands; the node keeps it alive.
  BstrPtr text(u"still here");
  // put_text replaces the old "one", and the serialised node shows only the new text.
  EXPECT_EQ(orphan->put_text(text.Get()), S_OK);
  EXPECT_EQ(Xml(orphan.Get()), "<a>still here</a>");
}

TEST(XmlDom, ReferenceCountsAndInterfaces) {
  ComPtr<IXMLDOMDocument2> doc = Load(u"<r a=\"1\"/>");
  ComPtr<IXMLDOMElement> root = Root(doc.Get());
  // The ComPtr root already holds one reference, so AddRef reports 2 and Release goes back to 1.
  EXPECT_EQ(root->AddRef(), 2u);
  EXPECT_EQ(root->Release(), 1u);
  void* object = nullptr;
  // An unsupported interface must also null the output pointer.
  EXPECT_EQ(root->QueryInterface(IID_IXMLDOMAttribute, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  // A null output pointer is refused with E_POINTER before any interface check.
  EXPECT_EQ(root->QueryInterface(IID_IXMLDOMNode, nullptr), E_POINTER);
  ComPtr<IXMLDOMNode> node = root.As<IXMLDOMNode>(IID_IXMLDOMNode);
  EXPECT_TRUE(node);
  EXPECT_TRUE(doc.As<IXMLDOMDocument>(IID_IXMLDOMDocument));
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  root->get_attributes(attributes.Put());
  ComPtr<IXMLDOMNode> a;
  // Item 0 is the a="1" attribute. It answers as an attribute but not as an element, and reports
  // NODE_ATTRIBUTE.
  ASSERT_EQ(attributes->get_item(0, a.Put()), S_OK);
  EXPECT_TRUE(a.As<IXMLDOMAttribute>(IID_IXMLDOMAttribute));
  EXPECT_FALSE(a.As<IXMLDOMElement>(IID_IXMLDOMElement));
  DOMNodeType type = NODE_INVALID;
  a->get_nodeType(&type);
  EXPECT_EQ(type, NODE_ATTRIBUTE);
}

TEST(NamespaceManager, BindingsAndTheBufferProtocol) {
  ComPtr<IMXNamespaceManager> m;
  ASSERT_EQ(CoCreateInstance(CLSID_MXNamespaceManager60, nullptr, CLSCTX_INPROC_SERVER, IID_IMXNamespaceManager,
                             m.PutVoid()),
            S_OK);
  EXPECT_EQ(m->declarePrefix(u"psf", kPsf), S_OK);
  // One URI can carry several prefixes. getPrefix's index picks among them in declaration order: 0
  // gives psf, 1 gives alias, 2 gives E_FAIL.
  EXPECT_EQ(m->declarePrefix(u"alias", kPsf), S_OK);
  // The reserved xmlns prefix and a null prefix are both refused with E_INVALIDARG.
  EXPECT_EQ(m->declarePrefix(u"xmlns", kPsf), E_INVALIDARG);
  EXPECT_EQ(m->declarePrefix(nullptr, kPsf), E_INVALIDARG);

  int length = 0;
  // With no buffer, length receives the size needed without the terminator: 3 for "psf".
  EXPECT_EQ(m->getPrefix(kPsf, 0, nullptr, &length), S_OK);
  EXPECT_EQ(length, 3);
  WCHAR buffer[8];
  length = 3;
  // A buffer of 3 leaves no room after "psf" for the terminator, which needs a fourth slot.
  EXPECT_EQ(m->getPrefix(kPsf, 0, buffer, &length), E_XML_BUFFERTOOSMALL) << "no room for the terminator";
  length = 8;
  EXPECT_EQ(m->getPrefix(kPsf, 1, buffer, &length), S_OK);
  EXPECT_EQ(std::u16string(buffer), u"alias");
  EXPECT_EQ(m->getPrefix(kPsf, 2, buffer, &length), E_FAIL);
  // An empty URI is an invalid argument, while an unknown one simply has no prefix and gives
  // E_FAIL.
  EXPECT_EQ(m->getPrefix(u"", 0, buffer, &length), E_INVALIDARG);
  EXPECT_EQ(m->getPrefix(u"urn:none", 0, buffer, &length), E_FAIL);

  // Without a node: the manager's own bindings; with one: the document's.
  length = 0;
  // Without a node, the lookup uses the manager's own declarations, and length receives the URI's
  // length.
  EXPECT_EQ(m->getURI(u"psf", nullptr, nullptr, &length), S_OK);
  EXPECT_EQ(length, static_cast<int>(std::u16string_view(kPsf).size()));
  // An unknown prefix answers S_FALSE and sets length to 0.
  EXPECT_EQ(m->getURI(u"nope", nullptr, nullptr, &length), S_FALSE);
  EXPECT_EQ(length, 0);
  ComPtr<IXMLDOMDocument2> doc = Load(u"<a xmlns:ns0000=\"urn:declared\"><b/></a>");
  ComPtr<IXMLDOMNode> child;
  Root(doc.Get())->get_firstChild(child.Put());
  WCHAR uri[32];
  length = 32;
  // ns0000 is declared on the parent a, and it resolves when the lookup starts from the child b.
  EXPECT_EQ(m->getURI(u"ns0000", child.Get(), uri, &length), S_OK);
  EXPECT_EQ(std::u16string(uri), u"urn:declared");
  // psf is bound in the manager but not in the document. With a node given, it is not found, so
  // the manager's bindings are not used.
  EXPECT_EQ(m->getURI(u"psf", child.Get(), nullptr, &length), S_FALSE) << "the document does not declare it";
  EXPECT_EQ(m->getURI(u"ns0001", child.Get(), nullptr, &length), S_FALSE);
}

}  // namespace
