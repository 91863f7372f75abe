#include "DocumentCheck.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "SchemaKeywords.h"
#include "platform/ComPtr.h"
#include "platform/MsXml.h"
#include "platform/Win32.h"

namespace ktrvpt {
namespace {

std::string U8(std::u16string_view s) { return platform::Utf16ToUtf8(s); }

constexpr const char* kFrameworkElements[] = {"PrintTicket", "PrintCapabilities", "Feature",  "Option",
                                              "ParameterDef", "ParameterInit", "ParameterRef", "Property",
                                              "ScoredProperty", "Value"};

struct Validator {
  std::string file;
  const std::string psf = U8(kPsfUri), xsi = U8(kXsiUri);
  int errors = 0;

  std::string* lines = nullptr;  // where each error goes, as a line

  void Error(xmlNodePtr n, const std::string& what) {
    *lines += file + ":" + std::to_string(n ? xmlGetLineNo(n) : 0L) + ": " + what + "\n";
    ++errors;
  }

  // A QName in an attribute or a value: its prefix declared where it stands.
  // Any local name will do: the provider passes over a feature or property
  // it does not know and reads an option it does not know as the feature's
  // fallback, so a keyword missing from its table is no error.
  void QName(xmlNodePtr n, const std::string& q, const char* where) {
    const std::size_t colon = q.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == q.size()) {
      Error(n, std::string(where) + " \"" + q + "\" is no prefixed name");
      return;
    }
    const std::string prefix = q.substr(0, colon);
    if (!xmlSearchNs(n->doc, n, BAD_CAST prefix.c_str()))
      Error(n, std::string(where) + " \"" + q + "\": prefix \"" + prefix + "\" is not declared");
  }

  void Walk(xmlNodePtr n) {
    for (; n; n = n->next) {
      if (n->type != XML_ELEMENT_NODE) continue;
      if (!n->ns || psf != reinterpret_cast<const char*>(n->ns->href)) {
        Error(n, std::string("element \"") + reinterpret_cast<const char*>(n->name) + "\" outside the framework");
      } else {
        const std::string local = reinterpret_cast<const char*>(n->name);
        bool framework = false;
        for (const char* e : kFrameworkElements) framework = framework || local == e;
        if (!framework) Error(n, "psf:" + local + " is no framework element");
        if (xmlChar* name = xmlGetNoNsProp(n, BAD_CAST "name")) {
          QName(n, reinterpret_cast<const char*>(name), "name");
          xmlFree(name);
        } else if (local != "PrintTicket" && local != "PrintCapabilities" && local != "Value") {
          Error(n, "psf:" + local + " without a name");
        }
        if (local == "Value") {
          xmlChar* type = xmlGetNsProp(n, BAD_CAST "type", BAD_CAST xsi.c_str());
          if (!type) {
            Error(n, "psf:Value without xsi:type");
          } else {
            const std::string t = reinterpret_cast<const char*>(type);
            xmlFree(type);
            QName(n, t, "xsi:type");
            if (t != "xsd:integer" && t != "xsd:string" && t != "xsd:QName" && t != "xsd:decimal")
              Error(n, "psf:Value of type \"" + t + "\"");
            xmlChar* text = xmlNodeGetContent(n);
            std::string value = text ? reinterpret_cast<const char*>(text) : "";
            xmlFree(text);
            if (t == "xsd:QName") QName(n, value, "value");
            if (t == "xsd:integer" && (value.empty() || value.find_first_not_of("-0123456789") != std::string::npos))
              Error(n, "integer value \"" + value + "\"");
          }
        }
      }
      Walk(n->children);
    }
  }
};

// Why the provider's DOM would not load the text: "refused (...): <its
// reason>" for a limit, "not well-formed XML" for any other failure; empty
// when it loads.
std::string ProviderRefusal(const std::string& text) {
  ComPtr<IXMLDOMDocument2> doc;
  if (FAILED(CoCreateInstance(CLSID_DOMDocument60, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument2,
                              doc.PutVoid())))
    return "cannot be loaded (no XML document object)";
  BstrPtr xml(platform::Utf8ToUtf16(text).c_str());
  VARIANT_BOOL loaded = VARIANT_FALSE;
  if (SUCCEEDED(doc->loadXML(xml.Get(), &loaded)) && loaded == VARIANT_TRUE) return {};
  ComPtr<IXMLDOMParseError> error;
  LONG code = E_FAIL;
  BstrPtr reason;
  if (SUCCEEDED(doc->get_parseError(error.Put())) && error) {
    error->get_errorCode(&code);
    error->get_reason(reason.Put());
  }
  if (code != XML_E_LIMIT) return "not well-formed XML";
  return "refused (beyond the provider's limits): " + U8(reason.Text());
}

}  // namespace

std::size_t FirstInvalidUtf8(std::string_view text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n;) {
    const unsigned c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return i;
    }
    if (n - i <= extra || b[i + 1] < low || b[i + 1] > high) return i;
    for (std::size_t k = 2; k <= extra; ++k)
      if ((b[i + k] & 0xC0) != 0x80) return i;
    i += extra + 1;
  }
  return std::string_view::npos;
}

std::string NotUtf8(std::size_t at) { return "not UTF-8 text (byte " + std::to_string(at) + ")"; }

DocumentReport CheckDocument(const std::string& name, const std::string& text) {
  DocumentReport report;
  auto refuse = [&](const std::string& why) {
    report.lines = name + ": " + why + "\n";
    return report;
  };
  if (const std::size_t at = FirstInvalidUtf8(text); at != std::string_view::npos)
    return refuse("not well-formed XML: " + NotUtf8(at));
  // The provider's own limits first (size, document type declarations,
  // attributes per element, nesting depth, namespace declarations in
  // scope), as its DOM applies them before parsing: what it refuses is
  // refused here, in time linear in the text, and what it takes is read
  // below with every prefix looked up through a bounded number of
  // declarations.
  if (const std::string refusal = ProviderRefusal(text); !refusal.empty()) return refuse(refusal);
  // As UTF-8 whatever the text declares, as the provider reads it.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), name.c_str(), "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOBLANKS);
  if (!doc) return refuse("not well-formed XML");
  Validator v;
  v.file = name;
  v.lines = &report.lines;
  xmlNodePtr root = xmlDocGetRootElement(doc);
  const bool rootOk = root && root->ns && v.psf == reinterpret_cast<const char*>(root->ns->href) &&
                      (xmlStrEqual(root->name, BAD_CAST "PrintTicket") ||
                       xmlStrEqual(root->name, BAD_CAST "PrintCapabilities"));
  if (!rootOk) v.Error(root, "the root is neither psf:PrintTicket nor psf:PrintCapabilities");
  v.Walk(root);
  xmlFreeDoc(doc);
  report.lines += name + ": " + (v.errors ? "invalid" : "valid") + " (" + std::to_string(v.errors) + " error" +
                  (v.errors == 1 ? "" : "s") + ")\n";
  report.valid = v.errors == 0;
  return report;
}

}  // namespace ktrvpt
