/*
 * Helpers shared by the PrintTicket provider tests: Print Schema text builders, a libxml2 reader
 * that queries documents by XPath, MSXML document helpers, a duplicate-name check, and the
 * ProviderTest fixture. The fixture loads the driver's UI DLL in SetUp and reaches providers only
 * through its exported DllGetClassObject and the class factory. Printer handles it opens are kept
 * in m_printers and closed in TearDown, so helpers that open printers must run between SetUp and
 * TearDown. XmlReader takes the text that XmlOf, Capabilities or TicketOf produce, which lets
 * tests check provider output with a parser other than MSXML.
 */
#include "ProviderTestSupport.h"

#include <set>

#include "Base64.h"
#include "platform/Control.h"
#include "platform/WinString.h"

namespace pttest {

std::u16string TicketOpening(const char16_t* root) {
  // The root name is only used for the opening tag; the caller must close it, as Ticket does for
  // PrintTicket.
  return std::u16string(u"<psf:") + root +
         u" xmlns:psf=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework\""
         u" xmlns:psk=\"http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords\""
         u" xmlns:ns0000=\"http://schemas.pelmark.example/printing/2008/ktrv/printschema\""
         u" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
         u" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" version=\"1\">";
}

std::u16string Ticket(std::u16string_view body) {
  // Always closes with psf:PrintTicket, so the opening uses its default root.
  return TicketOpening() + std::u16string(body) + u"</psf:PrintTicket>";
}

XmlReader::XmlReader(const std::string& xml) {
  // The XML_PARSE_NOERROR and XML_PARSE_NOWARNING flags keep libxml2 from printing diagnostics. A
  // failed parse leaves m_doc and m_context null; every query then yields its empty result (-1
  // from Number, "" from String, nothing from Strings).
  m_doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!m_doc) return;
  m_context = xmlXPathNewContext(m_doc);
  // The prefixes are bound in the XPath context, not taken from the document, so queries work
  // whatever prefixes the provider wrote.
  const std::pair<const char*, const char*> prefixes[] = {
      {"psf", kPsfUri}, {"psk", kPskUri}, {"ns0000", kPrivateUri}, {"xsi", kXsiUri}, {"xsd", kXsdUri}};
  for (const auto& [prefix, uri] : prefixes) xmlXPathRegisterNs(m_context, BAD_CAST prefix, BAD_CAST uri);
}

XmlReader::~XmlReader() {
  // The context refers to the document, so it is freed first.
  if (m_context) xmlXPathFreeContext(m_context);
  if (m_doc) xmlFreeDoc(m_doc);
}

xmlXPathObjectPtr XmlReader::Eval(const std::string& xpath) const {
  if (!m_context) return nullptr;
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST xpath.c_str(), m_context);
  // A malformed expression fails the current test but still returns null, so callers must handle
  // null.
  EXPECT_NE(result, nullptr) << "bad XPath " << xpath;
  return result;
}

double XmlReader::Number(const std::string& xpath) const {
  xmlXPathObjectPtr r = Eval(xpath);
  // Unparsed documents and bad expressions give -1, so Count reports -1 rather than 0 for them.
  const double v = r ? xmlXPathCastToNumber(r) : -1;
  xmlXPathFreeObject(r);
  return v;
}

std::string XmlReader::String(const std::string& xpath) const {
  xmlXPathObjectPtr r = Eval(xpath);
  std::string s;
  if (r) {
    // Casting a node-set gives the string value of its first node in document order, "" for an
    // empty set.
    xmlChar* c = xmlXPathCastToString(r);
    s = reinterpret_cast<const char*>(c);
    xmlFree(c);
  }
  xmlXPathFreeObject(r);
  return s;
}

std::vector<std::string> XmlReader::Strings(const std::string& xpath) const {
  std::vector<std::string> out;
  xmlXPathObjectPtr r = Eval(xpath);
  // Non-node-set results (numbers, strings) have no nodesetval and give an empty vector.
  if (r && r->nodesetval)
    for (int i = 0; i < r->nodesetval->nodeNr; ++i) {
      xmlChar* c = xmlNodeGetContent(r->nodesetval->nodeTab[i]);
      // Null content is kept as "" so the output has one entry per selected node.
      out.emplace_back(c ? reinterpret_cast<const char*>(c) : "");
      xmlFree(c);
    }
  xmlXPathFreeObject(r);
  return out;
}

std::string Utf8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

std::string XmlOf(IXMLDOMNode* node) {
  BstrPtr xml;
  // A failing get_xml fails the test; the returned text is then empty.
  EXPECT_EQ(node->get_xml(xml.Put()), S_OK);
  return Utf8(xml.Text());
}

ComPtr<IXMLDOMDocument2> NewDocument() {
  ComPtr<IXMLDOMDocument2> doc;
  // A creation failure fails the test and returns a null pointer, which callers then dereference.
  EXPECT_EQ(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2, doc.PutVoid()),
            S_OK);
  return doc;
}

ComPtr<IXMLDOMDocument2> LoadDocument(std::u16string_view xml) {
  ComPtr<IXMLDOMDocument2> doc = NewDocument();
  // The length is passed explicitly, so the view need not be null-terminated.
  BstrPtr text(SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size())));
  VARIANT_BOOL ok = VARIANT_FALSE;
  // loadXML reports a parse failure as S_FALSE, so the S_OK check is what fails the test, with the
  // text printed; `ok` is not read.
  EXPECT_EQ(doc->loadXML(text.Get(), &ok), S_OK) << Utf8(xml);
  return doc;
}

std::string OptionsOf(const std::string& feature) {
  return "/*/psf:Feature[@name='" + feature + "']/psf:Option";
}

namespace {

bool IsPsf(xmlNodePtr n, const char* local) {
  // Matches by namespace URI, so any prefix bound to the framework counts.
  return n->type == XML_ELEMENT_NODE && n->ns && xmlStrEqual(n->ns->href, BAD_CAST kPsfUri) &&
         xmlStrEqual(n->name, BAD_CAST local);
}

// The name as (namespace URI, local part), resolved where it stands.
std::string ResolvedName(xmlNodePtr n) {
  // When the name has no colon, find gives npos and npos + 1 wraps to 0, so the whole name is the
  // local part. An unprefixed name resolves through the default namespace, and an unbound prefix
  // gives "?".
  xmlChar* name = xmlGetNoNsProp(n, BAD_CAST "name");
  if (!name) return "";
  std::string q = reinterpret_cast<const char*>(name);
  xmlFree(name);
  const std::size_t colon = q.find(':');
  const std::string prefix = colon == std::string::npos ? "" : q.substr(0, colon);
  xmlNsPtr ns = xmlSearchNs(n->doc, n, prefix.empty() ? nullptr : BAD_CAST prefix.c_str());
  return std::string(ns ? reinterpret_cast<const char*>(ns->href) : "?") + " " + q.substr(colon + 1);
}

std::string DuplicateAmong(xmlNodePtr parent, const char* local) {
  std::set<std::string> seen;
  for (xmlNodePtr c = parent->children; c; c = c->next)
    if (IsPsf(c, local) && !seen.insert(ResolvedName(c)).second) return local + std::string(" ") + ResolvedName(c);
  return "";
}

std::string DuplicateInTree(xmlNodePtr n) {
  // Descends only through Feature children: each feature's options are checked, then its
  // sub-features, then the sub-features' own contents.
  for (xmlNodePtr c = n->children; c; c = c->next) {
    if (!IsPsf(c, "Feature")) continue;
    std::string d = DuplicateAmong(c, "Option");
    if (d.empty()) d = DuplicateAmong(c, "Feature");
    if (d.empty()) d = DuplicateInTree(c);
    if (!d.empty()) return d;
  }
  return "";
}

}  // namespace

std::string FirstDuplicateName(const XmlReader& xml) {
  xmlNodePtr root = xmlDocGetRootElement(xml.Doc());
  if (!root) return "no document";
  // Root-level names are unique per kind; a Feature and a Property of the same name are not
  // reported.
  for (const char* kind : {"Feature", "ParameterDef", "ParameterInit", "Property"}) {
    std::string d = DuplicateAmong(root, kind);
    if (!d.empty()) return d;
  }
  return DuplicateInTree(root);
}

void ProviderTest::SetUp() {
  InstalledDriverTest::SetUp();
  // Stops if the base fixture already failed.
  if (HasFatalFailure()) return;
  platform::SetUserDefaultLCID(0x0409);
  // Loaded from the installed driver's files, the way the print system would find it.
  m_ui = LoadLibraryW(DriverFile(u"KTRV_UI.DLL").c_str());
  ASSERT_NE(m_ui, nullptr);
  m_getClassObject =
      reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(m_ui, "DllGetClassObject")));
  m_canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void*>(GetProcAddress(m_ui, "DllCanUnloadNow")));
  ASSERT_NE(m_getClassObject, nullptr);
  ASSERT_NE(m_canUnloadNow, nullptr);
}

void ProviderTest::TearDown() {
  for (HANDLE h : m_printers) ClosePrinter(h);
  m_printers.clear();
  InstalledDriverTest::TearDown();
}

ComPtr<IPrintTicketProvider> ProviderTest::NewProvider() {
  ComPtr<IClassFactory> factory;
  // m_getClassObject is only set by SetUp, so this needs SetUp to have succeeded.
  EXPECT_EQ(m_getClassObject(CLSID_PTProvider, IID_IClassFactory, factory.PutVoid()), S_OK);
  ComPtr<IPrintTicketProvider> provider;
  if (factory) {
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IPrintTicketProvider, provider.PutVoid()), S_OK);
  }
  return provider;
}

HANDLE ProviderTest::OpenPrinter(const char16_t* printer) {
  HANDLE h = nullptr;
  EXPECT_TRUE(OpenPrinterW(printer, &h, nullptr)) << Utf8(printer);
  // Only successful opens are recorded for TearDown to close.
  if (h) m_printers.push_back(h);
  return h;
}

ComPtr<IPrintTicketProvider> ProviderTest::Bound(const char16_t* printer) {
  ComPtr<IPrintTicketProvider> provider = NewProvider();
  SHIMOPTS options = PTSHIM_NOSNAPSHOT;
  // Binding is checked to report exactly one namespace, the private one, which the caller must
  // free.
  DWORD flags = 7;
  INT count = 0;
  BSTR* namespaces = nullptr;
  EXPECT_EQ(provider->BindPrinter(OpenPrinter(printer), 1, &options, &flags, &count, &namespaces), S_OK);
  EXPECT_EQ(count, 1);
  if (namespaces) {
    EXPECT_EQ(Utf8(namespaces[0]), kPrivateUri);
    // The BSTR and the array are freed separately, the array with the COM task allocator.
    SysFreeString(namespaces[0]);
    CoTaskMemFree(namespaces);
  }
  return provider;
}

void ProviderTest::SetOptionWord(const char16_t* printer, const char16_t* name, int value) {
  HANDLE h = OpenPrinter(printer);
  // Any negative value, not only -1, removes the value.
  if (value < 0) {
    DeletePrinterDataW(h, name);
    return;
  }
  DWORD v = static_cast<DWORD>(value);
  EXPECT_EQ(SetPrinterDataW(h, name, REG_DWORD, reinterpret_cast<LPBYTE>(&v), sizeof v), ERROR_SUCCESS);
}

std::string ProviderTest::Capabilities(IPrintTicketProvider* provider, IXMLDOMDocument2* baseTicket) {
  ComPtr<IXMLDOMDocument2> doc;
  EXPECT_EQ(provider->GetPrintCapabilities(baseTicket, doc.Put()), S_OK);
  return doc ? XmlOf(doc.Get()) : std::string();
}

DriverDevmode SnapshotDefault(const XmlReader& xml) {
  const std::string text = xml.String(
      "/*/psf:ParameterDef[@name='ns0000:PageDevmodeSnapshot']/psf:Property[@name='psf:DefaultValue']/psf:Value");
  // 2488 is the Base64 length of 1864 bytes (ceil(1864 / 3) = 622 groups of four), the DEVMODE
  // size DriverDefault and DevmodeOf use.
  EXPECT_EQ(text.size(), 2488u);
  // Widened byte by byte; this works because Base64 text is ASCII.
  std::u16string wide(text.begin(), text.end());
  DriverDevmode dm{};
  EXPECT_EQ(Base64Decode(wide.data(), wide.size(), reinterpret_cast<uint8_t*>(&dm), sizeof dm), sizeof dm);
  return dm;
}

std::vector<BYTE> ProviderTest::DriverDefault(const char16_t* printer) {
  using ConvertFn = BOOL (*)(LPWSTR, DEVMODEW*, DEVMODEW*, LONG*, DWORD);
  auto convert = reinterpret_cast<ConvertFn>(reinterpret_cast<void*>(GetProcAddress(m_ui, "DrvConvertDevMode")));
  // The buffer is fixed at 1864 bytes; `size` tells the converter how much room there is.
  std::vector<BYTE> out(1864);
  LONG size = static_cast<LONG>(out.size());
  std::u16string name(printer);
  EXPECT_TRUE(convert(name.data(), nullptr, reinterpret_cast<DEVMODEW*>(out.data()), &size, 4));
  return out;
}

std::string ProviderTest::TicketOf(IPrintTicketProvider* provider, const std::vector<BYTE>& devmode,
                                   IXMLDOMDocument2* ticket) {
  ComPtr<IXMLDOMDocument2> doc;
  if (ticket) {
    // The AddRef balances the reference the ComPtr releases, so the caller's document stays alive.
    ticket->AddRef();
    *doc.Put() = ticket;
  } else {
    doc = LoadDocument(Ticket(u""));
  }
  // The provider gets a copy, so the caller's vector is never changed.
  std::vector<BYTE> copy = devmode;
  EXPECT_EQ(provider->ConvertDevModeToPrintTicket(static_cast<ULONG>(copy.size()),
                                                  reinterpret_cast<DEVMODEW*>(copy.data()), doc.Get()),
            S_OK);
  return XmlOf(doc.Get());
}

std::vector<BYTE> ProviderTest::DevmodeOf(IPrintTicketProvider* provider, IXMLDOMDocument2* ticket,
                                          const std::vector<BYTE>& in, HRESULT* result) {
  std::vector<BYTE> copy = in;
  ULONG outBytes = 0;
  DEVMODEW* out = nullptr;
  const HRESULT hr = provider->ConvertPrintTicketToDevMode(ticket, static_cast<ULONG>(copy.size()),
                                                           reinterpret_cast<DEVMODEW*>(copy.data()), &outBytes, &out);
  // With a result pointer the caller checks the HRESULT; without one, anything but S_OK fails the
  // test.
  if (result) {
    *result = hr;
  } else {
    EXPECT_EQ(hr, S_OK);
  }
  std::vector<BYTE> bytes;
  if (out) {
    EXPECT_EQ(outBytes, 1864u);
    bytes.assign(reinterpret_cast<BYTE*>(out), reinterpret_cast<BYTE*>(out) + outBytes);
    // The output DEVMODE is freed with GlobalFree, so it is assumed to come from GlobalAlloc.
    GlobalFree(out);
  }
  return bytes;
}

}  // namespace pttest
