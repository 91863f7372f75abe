// What the PrintTicket provider's tests share: libxml2 with XPath as the
// independent reader of the documents, small DOM helpers, and a fixture
// that loads the installed interface DLL and gets providers from it the way
// the print system does (DllGetClassObject, the class factory,
// IPrintTicketProvider).
#pragma once

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <string>
#include <vector>

#include "DriverDevmode.h"
#include "InstalledDriverTest.h"
#include "PrintTicketProviderClass.h"
#include "platform/ComPtr.h"
#include "platform/PrintTicketProvider.h"
#include "platform/Win32.h"

namespace pttest {

inline constexpr const char* kPsfUri = "http://schemas.microsoft.com/windows/2003/08/printing/printschemaframework";
inline constexpr const char* kPskUri = "http://schemas.microsoft.com/windows/2003/08/printing/printschemakeywords";
inline constexpr const char* kXsiUri = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kXsdUri = "http://www.w3.org/2001/XMLSchema";

// The private namespace as the tests know it (the provider's own constant
// is checked against it once).
inline constexpr const char* kPrivateUri = "http://schemas.pelmark.example/printing/2008/ktrv/printschema";

// The opening of a document with the five standard prefixes.
std::u16string TicketOpening(const char16_t* root = u"PrintTicket");
// A whole ticket: the opening, `body`, the closing tag.
std::u16string Ticket(std::u16string_view body);

// A document parsed by libxml2, queried with XPath over the prefixes psf,
// psk, ns0000, xsi and xsd bound to their URIs (whatever prefixes the
// document itself uses).
class XmlReader {
 public:
  explicit XmlReader(const std::string& xml);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  bool Parsed() const { return m_doc != nullptr; }
  // The value of an XPath expression that gives a number (count(...)).
  double Number(const std::string& xpath) const;
  int Count(const std::string& xpath) const { return static_cast<int>(Number("count(" + xpath + ")")); }
  // The string value of an expression (of its first node).
  std::string String(const std::string& xpath) const;
  // The string value of each node the expression selects.
  std::vector<std::string> Strings(const std::string& xpath) const;
  xmlDocPtr Doc() const { return m_doc; }

 private:
  xmlXPathObjectPtr Eval(const std::string& xpath) const;
  xmlDocPtr m_doc = nullptr;
  xmlXPathContextPtr m_context = nullptr;
};

std::string Utf8(std::u16string_view s);
std::string XmlOf(IXMLDOMNode* node);
ComPtr<IXMLDOMDocument2> NewDocument();
// A document loaded from the text; fails the test when it does not load.
ComPtr<IXMLDOMDocument2> LoadDocument(std::u16string_view xml);

// XPath of the options of a feature given by its QName ("psk:JobInputBin").
std::string OptionsOf(const std::string& feature);
// Every Option name unique within its Feature, and every Feature and
// ParameterDef name unique within the document; the first duplicate found
// or an empty text.
std::string FirstDuplicateName(const XmlReader& xml);

// The PageDevmodeSnapshot default of a PrintCapabilities document, decoded.
DriverDevmode SnapshotDefault(const XmlReader& xml);

class ProviderTest : public ktrvtest::InstalledDriverTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A provider from the class factory, not bound yet.
  ComPtr<IPrintTicketProvider> NewProvider();
  // An open handle of the printer (closed after the test).
  HANDLE OpenPrinter(const char16_t* printer);
  // A provider bound to the printer (version 1).
  ComPtr<IPrintTicketProvider> Bound(const char16_t* printer = kPrinter);
  // Sets (or with -1 removes) the printer data value of an option word.
  void SetOptionWord(const char16_t* printer, const char16_t* name, int value);
  // PrintCapabilities as text (the call must succeed).
  std::string Capabilities(IPrintTicketProvider* provider, IXMLDOMDocument2* baseTicket = nullptr);
  // The printer's default DEVMODE through DrvConvertDevMode.
  std::vector<BYTE> DriverDefault(const char16_t* printer = kPrinter);
  // DEVMODE -> ticket (an empty ticket unless one is given) -> text.
  std::string TicketOf(IPrintTicketProvider* provider, const std::vector<BYTE>& devmode,
                       IXMLDOMDocument2* ticket = nullptr);
  // Ticket -> DEVMODE on `in`; the result's bytes (empty on failure, the
  // HRESULT in *result).
  std::vector<BYTE> DevmodeOf(IPrintTicketProvider* provider, IXMLDOMDocument2* ticket, const std::vector<BYTE>& in,
                              HRESULT* result = nullptr);

  HMODULE m_ui = nullptr;
  LPFNGETCLASSOBJECT m_getClassObject = nullptr;
  LPFNCANUNLOADNOW m_canUnloadNow = nullptr;
  std::vector<HANDLE> m_printers;
};

}  // namespace pttest
