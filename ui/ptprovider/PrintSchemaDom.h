// The Print Schema document layer: every PrintCapabilities and PrintTicket
// element the provider writes or reads goes through these operations over
// the platform's XML DOM, which keep the document, its root and a namespace
// manager together.
//
// Names in documents are qualified names ("psk:PageMediaSize"). Their
// prefixes are always resolved through the namespace manager, which holds
// psf, psk, ns0000, xsi and xsd (and any prefix declared later), never
// through the document's own declarations: a document read by the provider
// is understood only where it uses those prefixes.
//
// Results: creation operations return an HRESULT and hand out one reference
// to each element they return (null on failure); a failed step leaves what
// it made before in the document. Finders return S_OK (0) when found,
// S_FALSE (1) when not, or a DOM error. Out BSTRs are the caller's.
#pragma once

#include <cstdint>

#include "SchemaKeywords.h"
#include "platform/ComPtr.h"
#include "platform/MsXml.h"

struct RootIndex;

struct PrintSchemaDom {
  IXMLDOMDocument2* document;
  IXMLDOMElement* root;
  IMXNamespaceManager* namespaces;
  uint32_t nextPrefixNumber;
  RootIndex* rootIndex;  // null until IndexRootChildren; dropped by any change through this layer
};

// Keeps the document (one reference), makes the namespace manager with the
// five prefixes and fetches the document element. A document without one
// gives E_INVALIDARG. On failure everything taken is released.
HRESULT InitSchemaDom(PrintSchemaDom* dom, IXMLDOMDocument2* document);
void ReleaseSchemaDom(PrintSchemaDom* dom);
// Reads the root's children once and remembers the first psf element of
// each (base name, name), so that the root-level lookups of a reader cost
// no walk over a large document each. FindNamedChild on the root answers
// from it exactly as a walk would, until the layer changes the document or
// its prefixes (the index is then dropped). A failure leaves no index and
// lookups walk as before.
HRESULT IndexRootChildren(PrintSchemaDom* dom);

// ---- Creation -------------------------------------------------------------------

// "prefix:local" for the URI, the prefix the manager holds for it first
// (a new "nsXXXX" one declared on the root when it holds none); the local
// name alone for an empty prefix. E_INVALIDARG for a missing or overlong
// (10,000 characters or more) name.
HRESULT BuildQName(PrintSchemaDom* dom, IXMLDOMNode* context, const WCHAR* uri, const WCHAR* local, BSTR* out);
// Declares a new prefix for the URI on the root and in the manager: the
// first "ns%04X" not bound in the context; E_FAIL when all are.
HRESULT DeclareNewPrefix(PrintSchemaDom* dom, IXMLDOMNode* context, const WCHAR* uri, BSTR* prefix);
// An attribute of that qualified name and namespace (null: none) set on the
// element.
HRESULT SetAttribute(PrintSchemaDom* dom, IXMLDOMElement* element, const WCHAR* qualifiedName, const WCHAR* uri,
                     const WCHAR* value);
// A psf element of that local name appended to `parent`.
HRESULT AddSchemaElement(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, IXMLDOMElement** out);
// The same with its unqualified "name" attribute set to the QName of
// (nameUri, nameLocal) when both are given. `out` may be null.
HRESULT AddNamedElement(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, const WCHAR* nameUri,
                        const WCHAR* nameLocal, IXMLDOMElement** out);
// A psf:Value whose xsi:type is xsd:<typeLocal>. `out` may be null.
HRESULT AddTypedValue(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* typeLocal, IXMLDOMElement** out);
// The same holding `text`, or the QName of (valueUri, text) when a value
// namespace is given.
HRESULT AddValue(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* typeLocal, const WCHAR* valueUri,
                 const WCHAR* text);
// A Property of that name holding one Value. E_INVALIDARG for a null
// namespace (nothing written).
HRESULT AddProperty(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                    const WCHAR* typeLocal, const WCHAR* valueUri, const WCHAR* text);
// A ScoredProperty of that name holding an xsd:integer Value.
HRESULT AddScoredProperty(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                          const WCHAR* value);
// A ScoredProperty holding a ParameterRef to (refUri, refLocal).
HRESULT AddScoredParameterRef(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                              const WCHAR* refUri, const WCHAR* refLocal);
// Root-level elements of that name replaced by a new one at the end.
// NOTE: every root-level element of the same kind and name goes, not only
// the first, so that a document never holds two.
HRESULT ReplaceParameterDef(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, IXMLDOMElement** out);
HRESULT ReplaceParameterInit(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, const WCHAR* value);
HRESULT ReplaceFeature(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, IXMLDOMElement** out);
// The same with a psk:DisplayName property.
HRESULT ReplaceDisplayFeature(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, const WCHAR* display,
                              IXMLDOMElement** out);
// The same with psf:SelectionType psk:PickOne before the display name.
HRESULT ReplacePickOneFeature(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, const WCHAR* display,
                              IXMLDOMElement** out);
// An Option (named when both name parts are given) with a display name.
HRESULT AddOption(PrintSchemaDom* dom, IXMLDOMNode* feature, const WCHAR* uri, const WCHAR* local,
                  const WCHAR* display, IXMLDOMElement** out);
HRESULT RemoveRootChild(PrintSchemaDom* dom, IXMLDOMNode* element);

// ---- Reading ------------------------------------------------------------------------

// The text after the first colon, or the whole text.
HRESULT LocalPartOf(const WCHAR* qualifiedName, BSTR* out);
// The URI the manager binds to the text before the first colon ("" without
// one); S_FALSE and null when it binds none.
HRESULT NamespaceOfPrefix(PrintSchemaDom* dom, const WCHAR* qualifiedName, BSTR* uri);
// (namespace, local) of the element's "name" attribute (S_FALSE when it has
// none; the namespace null for a prefix the manager does not know).
HRESULT ReadNameAttribute(PrintSchemaDom* dom, IXMLDOMElement* element, BSTR* uri, BSTR* local);
HRESULT ReadQNameAttribute(PrintSchemaDom* dom, IXMLDOMElement* element, const WCHAR* attributeName, BSTR* uri,
                           BSTR* local);
// The first psf:<baseName> child whose name is exactly (uri, local).
HRESULT FindNamedChild(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, const WCHAR* uri,
                       const WCHAR* local, IXMLDOMElement** out);
// The first psf:Value child whose attribute `typeAttribute` names xsd:integer.
HRESULT FindIntegerValue(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* typeAttribute, IXMLDOMElement** out);
// The first psf:<baseName> child, whatever its name.
HRESULT FindFirstChild(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, IXMLDOMElement** out);
// The text of the integer Value of the root-level ParameterInit (uri, local).
HRESULT ReadParameterInitValue(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, BSTR* text);
// The integer value of the option's ScoredProperty psk:<local>, directly or
// through a ParameterRef to a root-level ParameterInit. E_INVALIDARG when
// the option has no such scored property.
HRESULT ReadScoredPropertyValue(PrintSchemaDom* dom, IXMLDOMElement* option, const WCHAR* local, BSTR* text);
// The root-level Feature (uri, local), its first Option and the local part
// of that option's name (S_FALSE with nulls when any is missing).
// `feature` and `option` may be null.
HRESULT FindFeatureOption(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, BSTR* optionLocal,
                          IXMLDOMElement** feature, IXMLDOMElement** option);
