/*
 * Builds and reads a Print Schema XML tree held in an MSXML document. InitSchemaDom takes
 * references to the document and its root element and sets up a namespace manager with fixed psf,
 * psk, xsi, xsd and private prefixes. Every qualified name written later is formed through that
 * manager, and a URI with no prefix gets a new nsXXXX prefix declared on the root. Creation
 * functions append psf elements whose name attribute holds prefix:local, and the Replace functions
 * first remove root children with the same base name and name. Readers resolve those names back to
 * (URI, local) pairs, optionally through a cached map of root children that each mutating call
 * here discards.
 */
#include "PrintSchemaDom.h"

#include <cstring>
#include <new>
#include <string>
#include <unordered_map>

#include "platform/WinString.h"

// Cache built by IndexRootChildren for root-level lookups, holding a reference to each indexed
// element. The calls here that change the tree or its prefixes delete it, so a present index
// matches the tree as those calls left it.
struct RootIndex {
  // base name, '\n', namespace URI, '\n', local name -> first such element
  std::unordered_map<std::u16string, ComPtr<IXMLDOMElement>> first;
};

namespace {

// Exclusive upper bound on the prefix and local-name lengths that BuildQName and NamespaceOfPrefix
// accept.
constexpr std::size_t kMaxNameChars = 10000;

// Example: base Feature, URI U and local PageSize give "Feature\nU\nPageSize"; the separators keep
// the three parts apart so different triples give different keys.
std::u16string IndexKey(const WCHAR* baseName, const WCHAR* uri, const WCHAR* local) {
  std::u16string key(baseName);
  key.append(1, u'\n').append(uri).append(1, u'\n').append(local);
  return key;
}

// Deleting the map releases its element references. Nulling the pointer makes FindNamedChild fall
// back to walking the tree, and a second drop deletes null, which does nothing.
void DropRootIndex(PrintSchemaDom* dom) {
  delete dom->rootIndex;
  dom->rootIndex = nullptr;
}

// Null counts as length 0.
std::size_t Length(const WCHAR* s) {
  std::size_t n = 0;
  if (s)
    while (s[n]) ++n;
  return n;
}

// Null on either side compares unequal, even when both are null, so a missing name never matches.
bool Equal(const WCHAR* a, const WCHAR* b) {
  if (!a || !b) return false;
  return std::u16string_view(a) == std::u16string_view(b);
}

// a + separator + b as a new BSTR (no separator when it is 0).
BSTR Join(const WCHAR* a, std::size_t aLength, WCHAR separator, const WCHAR* b, std::size_t bLength) {
  // Example: "psk" (3), ':' and "PageSize" (8) give n = 12; SysAllocStringLen also places a
  // terminating zero after the n characters.
  const std::size_t n = aLength + (separator ? 1 : 0) + bLength;
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (!out) return nullptr;
  if (aLength) std::memcpy(out, a, aLength * sizeof(WCHAR));
  std::size_t at = aLength;
  if (separator) out[at++] = separator;
  if (bLength) std::memcpy(out + at, b, bLength * sizeof(WCHAR));
  return out;
}

// createNode takes the node type as a VARIANT, so the type constant is wrapped as VT_I4.
VARIANT Integer(LONG v) {
  VARIANT var;
  VariantInit(&var);
  var.vt = VT_I4;
  var.lVal = v;
  return var;
}

// Takes a fresh reference of `element` into *out when out is given.
void HandOut(IXMLDOMElement* element, IXMLDOMElement** out) {
  if (!out) return;
  // The caller owns the added reference and must release it.
  element->AddRef();
  *out = element;
}

// Removes every root-level psf:<baseName> named (uri, local).
HRESULT RemoveNamedRootChildren(PrintSchemaDom* dom, const WCHAR* baseName, const WCHAR* uri, const WCHAR* local) {
  // The lookup repeats after each removal so that duplicates are removed too. The first removal
  // drops the root index, so later lookups walk the children. Any finder result other than S_OK
  // ends the loop as success.
  for (;;) {
    ComPtr<IXMLDOMElement> old;
    if (FindNamedChild(dom, dom->root, baseName, uri, local, old.Put()) != S_OK) return S_OK;
    const HRESULT hr = RemoveRootChild(dom, old.Get());
    if (FAILED(hr)) return hr;
  }
}

// Matches are removed before the append, so the new element is last among the root's children and
// is the only root child with that base name and name.
HRESULT ReplaceRootElement(PrintSchemaDom* dom, const WCHAR* baseName, const WCHAR* uri, const WCHAR* local,
                           IXMLDOMElement** out) {
  const HRESULT hr = RemoveNamedRootChildren(dom, baseName, uri, local);
  if (FAILED(hr)) return hr;
  return AddNamedElement(dom, dom->root, baseName, uri, local, out);
}

}  // namespace

// Precondition: dom holds no references, because the reset overwrites it without releasing. On
// success dom holds one reference each to the document, the namespace manager and the root
// element.
HRESULT InitSchemaDom(PrintSchemaDom* dom, IXMLDOMDocument2* document) {
  if (!dom || !document) return E_INVALIDARG;
  *dom = PrintSchemaDom{};
  document->AddRef();
  dom->document = document;
  // BuildQName and NamespaceOfPrefix consult this manager, so the prefixes declared here are the
  // ones written for psf, psk, xsi and xsd names.
  HRESULT hr = CoCreateInstance(CLSID_MXNamespaceManager60, nullptr, CLSCTX_INPROC_SERVER, IID_IMXNamespaceManager,
                                reinterpret_cast<void**>(&dom->namespaces));
  if (SUCCEEDED(hr)) {
    dom->namespaces->declarePrefix(u"psf", kPsfUri);
    dom->namespaces->declarePrefix(u"psk", kPskUri);
    dom->namespaces->declarePrefix(u"ns0000", PrivateNamespaceUri);
    dom->namespaces->declarePrefix(u"xsi", kXsiUri);
    hr = dom->namespaces->declarePrefix(u"xsd", kXsdUri);
  }
  if (SUCCEEDED(hr)) {
    hr = document->get_documentElement(&dom->root);
    // A document without a root element is refused, because every creation and root lookup goes
    // through dom->root.
    if (SUCCEEDED(hr) && !dom->root) hr = E_INVALIDARG;
  }
  // Releasing on failure leaves dom with null pointers, so the caller has nothing to clean up.
  if (FAILED(hr)) ReleaseSchemaDom(dom);
  return hr;
}

// Pointers are nulled after release, so a second call finds nothing to release. Dropping the index
// releases the cached element references.
void ReleaseSchemaDom(PrintSchemaDom* dom) {
  if (!dom) return;
  DropRootIndex(dom);
  if (dom->root) dom->root->Release();
  if (dom->namespaces) dom->namespaces->Release();
  if (dom->document) dom->document->Release();
  dom->root = nullptr;
  dom->namespaces = nullptr;
  dom->document = nullptr;
}

// ---- Creation ---------------------------------------------------------------------------

HRESULT BuildQName(PrintSchemaDom* dom, IXMLDOMNode* context, const WCHAR* uri, const WCHAR* local, BSTR* out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  const std::size_t localLength = Length(local);
  // Example: a URI bound to psk with local PageSize gives psk:PageSize; a URI bound to the empty
  // prefix gives just PageSize.
  if (!dom || !uri || !local || localLength >= kMaxNameChars) return E_INVALIDARG;
  BstrPtr prefix;
  int chars = 0;
  // The first call passes a null buffer and only asks for the prefix length in chars; the second
  // call fetches the prefix itself.
  HRESULT hr = dom->namespaces->getPrefix(uri, 0, nullptr, &chars);
  if (SUCCEEDED(hr)) {
    if (chars < 0 || static_cast<std::size_t>(chars) >= kMaxNameChars) return E_INVALIDARG;
    BSTR buffer = SysAllocStringLen(nullptr, static_cast<UINT>(chars));
    if (!buffer) return E_OUTOFMEMORY;
    *prefix.Put() = buffer;
    // capacity counts the terminator, so chars + 1 matches the chars + 1 WCHARs that
    // SysAllocStringLen provided.
    int capacity = chars + 1;
    hr = dom->namespaces->getPrefix(uri, 0, buffer, &capacity);
    if (FAILED(hr)) return hr;
  } else {
    // The URI has no prefix yet, so a new one is declared on the root and registered with the
    // manager, which also drops the root index.
    hr = DeclareNewPrefix(dom, context, uri, prefix.Put());
    if (FAILED(hr)) return hr;
  }
  const std::size_t prefixLength = Length(prefix.Get());
  if (prefixLength >= kMaxNameChars) return E_INVALIDARG;
  *out = prefixLength ? Join(prefix.Get(), prefixLength, u':', local, localLength) : Join(nullptr, 0, 0, local, localLength);
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Candidates run nsXXXX upward from nextPrefixNumber, e.g. 0 gives ns0000, and one already bound
// in context (S_OK from getURI) is skipped. The counter advances on every try, so no candidate is
// proposed twice. Stopping at 0xFFFF keeps the number to four hex digits, which candidate[8]
// holds.
HRESULT DeclareNewPrefix(PrintSchemaDom* dom, IXMLDOMNode* context, const WCHAR* uri, BSTR* prefix) {
  DropRootIndex(dom);
  WCHAR candidate[8];
  for (;;) {
    if (dom->nextPrefixNumber >= 0xFFFF) return E_FAIL;
    wsprintfW(candidate, u"ns%04X", dom->nextPrefixNumber);
    int chars = 0;
    const HRESULT hr = dom->namespaces->getURI(candidate, context, nullptr, &chars);
    ++dom->nextPrefixNumber;
    if (FAILED(hr)) return hr;
    // Any success other than S_OK is taken to mean the candidate is unbound.
    if (hr != S_OK) break;  // not bound
  }
  // "xmlns:" plus the six candidate chars and a terminator use 13 of the 16 slots.
  WCHAR attribute[16] = u"xmlns:";
  lstrcatW(attribute, candidate);
  // The declaration goes on the root, not on context, so the prefix is in scope for the whole
  // document. Registering it with the manager lets later BuildQName calls reuse it.
  HRESULT hr = SetAttribute(dom, dom->root, attribute, nullptr, uri);
  if (SUCCEEDED(hr)) hr = dom->namespaces->declarePrefix(candidate, uri);
  if (FAILED(hr)) return hr;
  *prefix = SysAllocString(candidate);
  return *prefix ? S_OK : E_OUTOFMEMORY;
}

// Creates a namespaced attribute node and sets it on element, replacing any attribute of the same
// name. A null uri becomes the empty namespace. The index is dropped because element may be the
// root.
HRESULT SetAttribute(PrintSchemaDom* dom, IXMLDOMElement* element, const WCHAR* qualifiedName, const WCHAR* uri,
                     const WCHAR* value) {
  if (!dom || !element || !qualifiedName || !value) return E_INVALIDARG;
  DropRootIndex(dom);
  BstrPtr name(qualifiedName), ns(uri ? uri : u""), text(value);
  if (!name || !ns || !text) return E_OUTOFMEMORY;
  ComPtr<IXMLDOMNode> node;
  HRESULT hr = dom->document->createNode(Integer(NODE_ATTRIBUTE), name.Get(), ns.Get(), node.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMAttribute> attribute = node.As<IXMLDOMAttribute>(IID_IXMLDOMAttribute);
  if (!attribute) return E_NOINTERFACE;
  // v borrows text's BSTR and is not cleared, so text stays the owner and frees it.
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = text.Get();
  hr = attribute->put_value(v);
  if (FAILED(hr)) return hr;
  ComPtr<IXMLDOMAttribute> replaced;
  return element->setAttributeNode(attribute.Get(), replaced.Put());
}

// Creates psf:<baseName> with the prefix bound to kPsfUri and appends it as the last child of
// parent. *out receives the reference from QueryInterface.
HRESULT AddSchemaElement(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!dom || !parent || !baseName) return E_INVALIDARG;
  DropRootIndex(dom);
  BstrPtr qname;
  HRESULT hr = BuildQName(dom, parent, kPsfUri, baseName, qname.Put());
  if (FAILED(hr)) return hr;
  BstrPtr uri(kPsfUri);
  if (!uri) return E_OUTOFMEMORY;
  ComPtr<IXMLDOMNode> node, appended;
  hr = dom->document->createNode(Integer(NODE_ELEMENT), qname.Get(), uri.Get(), node.Put());
  if (FAILED(hr)) return hr;
  hr = parent->appendChild(node.Get(), appended.Put());
  if (FAILED(hr)) return hr;
  return node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(out));
}

// The name attribute is written only when both nameUri and nameLocal are given. If a step after
// the append fails, the element stays under parent without a name.
HRESULT AddNamedElement(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, const WCHAR* nameUri,
                        const WCHAR* nameLocal, IXMLDOMElement** out) {
  if (out) *out = nullptr;
  ComPtr<IXMLDOMElement> element;
  HRESULT hr = AddSchemaElement(dom, parent, baseName, element.Put());
  if (FAILED(hr)) return hr;
  if (nameUri && nameLocal) {
    BstrPtr qname;
    // The new element is the lookup context, so a prefix declared on it or on its ancestors can be
    // used.
    hr = BuildQName(dom, element.Get(), nameUri, nameLocal, qname.Put());
    if (SUCCEEDED(hr)) hr = SetAttribute(dom, element.Get(), u"name", nullptr, qname.Get());
    if (FAILED(hr)) return hr;
  }
  HandOut(element.Get(), out);
  return S_OK;
}

// Example: typeLocal integer gives <psf:Value xsi:type="xsd:integer"/>, using whatever prefixes
// the manager has bound.
HRESULT AddTypedValue(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* typeLocal, IXMLDOMElement** out) {
  if (out) *out = nullptr;
  ComPtr<IXMLDOMElement> value;
  HRESULT hr = AddSchemaElement(dom, parent, u"Value", value.Put());
  if (FAILED(hr)) return hr;
  BstrPtr attribute, type;
  hr = BuildQName(dom, value.Get(), kXsiUri, u"type", attribute.Put());
  if (SUCCEEDED(hr)) hr = BuildQName(dom, value.Get(), kXsdUri, typeLocal, type.Put());
  if (SUCCEEDED(hr)) hr = SetAttribute(dom, value.Get(), attribute.Get(), kXsiUri, type.Get());
  if (FAILED(hr)) return hr;
  HandOut(value.Get(), out);
  return S_OK;
}

// With valueUri the text is stored as a qualified name, e.g. psk:PickOne; without it the text is
// stored as given.
HRESULT AddValue(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* typeLocal, const WCHAR* valueUri,
                 const WCHAR* text) {
  if (!text) return E_INVALIDARG;
  ComPtr<IXMLDOMElement> value;
  HRESULT hr = AddTypedValue(dom, parent, typeLocal, value.Put());
  if (FAILED(hr)) return hr;
  BstrPtr content;
  if (valueUri)
    hr = BuildQName(dom, value.Get(), valueUri, text, content.Put());
  else
    *content.Put() = SysAllocString(text);
  // On the literal branch hr still holds AddTypedValue's success, so only the QName branch can
  // fail here; a null content then means allocation failed.
  if (FAILED(hr)) return hr;
  if (!content) return E_OUTOFMEMORY;
  return value->put_text(content.Get());
}

// uri is required, but a null local leaves the property without a name attribute.
HRESULT AddProperty(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                    const WCHAR* typeLocal, const WCHAR* valueUri, const WCHAR* text) {
  if (!uri) return E_INVALIDARG;
  ComPtr<IXMLDOMElement> property;
  const HRESULT hr = AddNamedElement(dom, parent, u"Property", uri, local, property.Put());
  if (FAILED(hr)) return hr;
  return AddValue(dom, property.Get(), typeLocal, valueUri, text);
}

HRESULT AddScoredProperty(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                          const WCHAR* value) {
  ComPtr<IXMLDOMElement> scored;
  const HRESULT hr = AddNamedElement(dom, parent, u"ScoredProperty", uri, local, scored.Put());
  if (FAILED(hr)) return hr;
  return AddValue(dom, scored.Get(), u"integer", nullptr, value);
}

// ReadScoredPropertyValue follows the ParameterRef's name to a root ParameterInit.
HRESULT AddScoredParameterRef(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* uri, const WCHAR* local,
                              const WCHAR* refUri, const WCHAR* refLocal) {
  ComPtr<IXMLDOMElement> scored;
  const HRESULT hr = AddNamedElement(dom, parent, u"ScoredProperty", uri, local, scored.Put());
  if (FAILED(hr)) return hr;
  return AddNamedElement(dom, scored.Get(), u"ParameterRef", refUri, refLocal, nullptr);
}

HRESULT ReplaceParameterDef(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, IXMLDOMElement** out) {
  if (out) *out = nullptr;
  if (!dom || !uri || !local) return E_INVALIDARG;
  return ReplaceRootElement(dom, u"ParameterDef", uri, local, out);
}

// The new ParameterInit gets one integer Value holding value, which ReadParameterInitValue reads
// back.
HRESULT ReplaceParameterInit(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, const WCHAR* value) {
  if (!dom || !uri || !local) return E_INVALIDARG;
  ComPtr<IXMLDOMElement> init;
  const HRESULT hr = ReplaceRootElement(dom, u"ParameterInit", uri, local, init.Put());
  if (FAILED(hr)) return hr;
  return AddValue(dom, init.Get(), u"integer", nullptr, value);
}

HRESULT ReplaceFeature(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, IXMLDOMElement** out) {
  if (out) *out = nullptr;
  if (!dom || !uri || !local) return E_INVALIDARG;
  return ReplaceRootElement(dom, u"Feature", uri, local, out);
}

// The DisplayName property is the feature's first child. If adding it fails, the feature stays in
// the root and *out stays null.
HRESULT ReplaceDisplayFeature(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, const WCHAR* display,
                              IXMLDOMElement** out) {
  if (out) *out = nullptr;
  ComPtr<IXMLDOMElement> feature;
  HRESULT hr = ReplaceFeature(dom, uri, local, feature.Put());
  if (SUCCEEDED(hr)) hr = AddProperty(dom, feature.Get(), kPskUri, u"DisplayName", u"string", nullptr, display);
  if (SUCCEEDED(hr)) HandOut(feature.Get(), out);
  return hr;
}

HRESULT ReplacePickOneFeature(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, const WCHAR* display,
                              IXMLDOMElement** out) {
  if (out) *out = nullptr;
  ComPtr<IXMLDOMElement> feature;
  HRESULT hr = ReplaceFeature(dom, uri, local, feature.Put());
  if (FAILED(hr)) return hr;
  // SelectionType is added before DisplayName, so it comes first among the feature's children.
  hr = AddProperty(dom, feature.Get(), kPsfUri, u"SelectionType", u"QName", kPskUri, u"PickOne");
  if (SUCCEEDED(hr)) hr = AddProperty(dom, feature.Get(), kPskUri, u"DisplayName", u"string", nullptr, display);
  if (SUCCEEDED(hr)) HandOut(feature.Get(), out);
  return hr;
}

HRESULT AddOption(PrintSchemaDom* dom, IXMLDOMNode* feature, const WCHAR* uri, const WCHAR* local,
                  const WCHAR* display, IXMLDOMElement** out) {
  if (out) *out = nullptr;
  ComPtr<IXMLDOMElement> option;
  HRESULT hr = AddNamedElement(dom, feature, u"Option", uri, local, option.Put());
  if (FAILED(hr)) return hr;
  // If this step fails, the option stays under feature and *out stays null.
  hr = AddProperty(dom, option.Get(), kPskUri, u"DisplayName", u"string", nullptr, display);
  if (SUCCEEDED(hr)) HandOut(option.Get(), out);
  return hr;
}

// element must be a direct child of the root, or removeChild fails. The index is dropped even when
// the removal fails.
HRESULT RemoveRootChild(PrintSchemaDom* dom, IXMLDOMNode* element) {
  if (!dom || !element) return E_INVALIDARG;
  DropRootIndex(dom);
  ComPtr<IXMLDOMNode> removed;
  return dom->root->removeChild(element, removed.Put());
}

// ---- Reading ------------------------------------------------------------------------------

HRESULT LocalPartOf(const WCHAR* qualifiedName, BSTR* out) {
  // Only the first colon splits: psk:A4 gives A4, and a name without a colon is returned whole.
  if (!qualifiedName || !out) return E_INVALIDARG;
  const std::u16string_view q(qualifiedName);
  const std::size_t colon = q.find(u':');
  const std::u16string_view local = colon == std::u16string_view::npos ? q : q.substr(colon + 1);
  *out = SysAllocStringLen(local.data(), static_cast<UINT>(local.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// A name without a colon uses the empty prefix, i.e. the default namespace as the manager knows
// it. getURI gets no context node, so only prefixes declared in the manager resolve. An unbound
// prefix gives S_FALSE with *uri null.
HRESULT NamespaceOfPrefix(PrintSchemaDom* dom, const WCHAR* qualifiedName, BSTR* uri) {
  if (!uri) return E_INVALIDARG;
  *uri = nullptr;
  if (!dom || !qualifiedName) return E_INVALIDARG;
  const std::u16string_view q(qualifiedName);
  const std::size_t colon = q.find(u':');
  const std::size_t prefixLength = colon == std::u16string_view::npos ? 0 : colon;
  if (prefixLength >= kMaxNameChars) return S_FALSE;
  BstrPtr prefixText(SysAllocStringLen(q.data(), static_cast<UINT>(prefixLength)));
  if (!prefixText) return E_OUTOFMEMORY;
  const WCHAR* prefix = prefixText.Get();
  int chars = 0;
  // Same two-call pattern as BuildQName: ask for the length first, then fetch into a buffer with
  // room for the terminator.
  HRESULT hr = dom->namespaces->getURI(prefix, nullptr, nullptr, &chars);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  BstrPtr text(SysAllocStringLen(nullptr, static_cast<UINT>(chars)));
  if (!text) return E_OUTOFMEMORY;
  int capacity = chars + 1;
  hr = dom->namespaces->getURI(prefix, nullptr, text.Get(), &capacity);
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  *uri = text.Detach();
  return S_OK;
}

// A missing attribute gives S_FALSE. An unbound prefix still gives S_OK with *uri null, because
// NamespaceOfPrefix's S_FALSE is not a failure, so callers must test uri for null.
HRESULT ReadQNameAttribute(PrintSchemaDom* dom, IXMLDOMElement* element, const WCHAR* attributeName, BSTR* uri,
                           BSTR* local) {
  if (!uri || !local) return E_INVALIDARG;
  *uri = *local = nullptr;
  if (!dom || !element || !attributeName) return E_INVALIDARG;
  ComPtr<IXMLDOMNamedNodeMap> attributes;
  HRESULT hr = element->get_attributes(attributes.Put());
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  BstrPtr name(attributeName);
  if (!name) return E_OUTOFMEMORY;
  ComPtr<IXMLDOMNode> attribute;
  // getNamedItem matches the qualified name as written, e.g. xsi:type.
  hr = attributes->getNamedItem(name.Get(), attribute.Put());
  if (hr != S_OK) return FAILED(hr) ? hr : S_FALSE;
  BstrPtr text;
  hr = attribute->get_text(text.Put());
  if (FAILED(hr)) return hr;
  BstrPtr ns, part;
  hr = NamespaceOfPrefix(dom, text.Text(), ns.Put());
  if (FAILED(hr)) return hr;
  hr = LocalPartOf(text.Text(), part.Put());
  if (FAILED(hr)) return hr;
  *uri = ns.Detach();
  *local = part.Detach();
  return S_OK;
}

HRESULT ReadNameAttribute(PrintSchemaDom* dom, IXMLDOMElement* element, BSTR* uri, BSTR* local) {
  return ReadQNameAttribute(dom, element, u"name", uri, local);
}

namespace {

// Walks the element children of `parent` that are psf:<baseName>, handing
// each to `match` until it answers S_OK (found) or an error.
template <class Match>
HRESULT WalkSchemaChildren(IXMLDOMNode* parent, const WCHAR* baseName, Match match) {
  if (!parent || !baseName) return E_INVALIDARG;
  ComPtr<IXMLDOMNodeList> children;
  HRESULT hr = parent->get_childNodes(children.Put());
  if (FAILED(hr)) return hr;
  for (;;) {
    ComPtr<IXMLDOMNode> node;
    hr = children->nextNode(node.Put());
    if (FAILED(hr)) return hr;
    // nextNode answering S_FALSE or a null node means the list is exhausted.
    if (hr != S_OK || !node) return S_FALSE;
    ComPtr<IXMLDOMElement> element = node.As<IXMLDOMElement>(IID_IXMLDOMElement);
    if (!element) continue;
    BstrPtr base, uri;
    // An element whose names cannot be read is skipped instead of ending the walk.
    if (FAILED(element->get_baseName(base.Put())) || FAILED(element->get_namespaceURI(uri.Put()))) continue;
    if (!Equal(base.Text(), baseName) || !Equal(uri.Text(), kPsfUri)) continue;
    hr = match(element.Get());
    // S_OK (found) and errors stop the walk; S_FALSE moves on to the next child.
    if (hr != S_FALSE) return hr;
  }
}

}  // namespace

// Finds the first psf:<baseName> child whose name attribute resolves to (uri, local). The index
// keeps the first element per key in document order and applies the same checks as the walk, so
// while the tree is unchanged it returns the same element a walk would.
HRESULT FindNamedChild(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, const WCHAR* uri,
                       const WCHAR* local, IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!dom || !uri || !local) return E_INVALIDARG;
  // The index serves the root itself only; every other parent is walked.
  if (dom->rootIndex && parent && baseName && parent == static_cast<IXMLDOMNode*>(dom->root)) {
    const auto found = dom->rootIndex->first.find(IndexKey(baseName, uri, local));
    if (found == dom->rootIndex->first.end()) return S_FALSE;
    HandOut(found->second.Get(), out);
    return S_OK;
  }
  const HRESULT hr = WalkSchemaChildren(parent, baseName, [&](IXMLDOMElement* element) -> HRESULT {
    BstrPtr ns, name;
    if (ReadNameAttribute(dom, element, ns.Put(), name.Put()) != S_OK) return S_FALSE;
    if (!ns || !Equal(ns.Get(), uri) || !Equal(name.Text(), local)) return S_FALSE;
    HandOut(element, out);
    return S_OK;
  });
  // The finder answers found or not found: any failure on the way is "not found".
  return hr == S_OK ? S_OK : S_FALSE;
}

// Builds the map fresh from the root's psf children. An element is left out if its name does not
// resolve, and try_emplace keeps the first of duplicate keys. The try block turns allocation
// failures in strings or the map into E_OUTOFMEMORY. The index is stored only when the walk ends
// without failure.
HRESULT IndexRootChildren(PrintSchemaDom* dom) {
  if (!dom || !dom->root) return E_INVALIDARG;
  DropRootIndex(dom);
  auto* index = new (std::nothrow) RootIndex;
  if (!index) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  try {
    ComPtr<IXMLDOMNodeList> children;
    hr = dom->root->get_childNodes(children.Put());
    while (SUCCEEDED(hr)) {
      ComPtr<IXMLDOMNode> node;
      hr = children->nextNode(node.Put());
      // The S_FALSE that ends the list counts as success, so the index is kept.
      if (hr != S_OK || !node) break;
      ComPtr<IXMLDOMElement> element = node.As<IXMLDOMElement>(IID_IXMLDOMElement);
      if (!element) continue;
      BstrPtr base, uri, ns, name;
      if (FAILED(element->get_baseName(base.Put())) || FAILED(element->get_namespaceURI(uri.Put()))) continue;
      if (!Equal(uri.Text(), kPsfUri)) continue;
      if (ReadNameAttribute(dom, element.Get(), ns.Put(), name.Put()) != S_OK || !ns || !name) continue;
      index->first.try_emplace(IndexKey(base.Text(), ns.Get(), name.Text()), element);
    }
  } catch (const std::bad_alloc&) {
    hr = E_OUTOFMEMORY;
  }
  if (FAILED(hr)) {
    delete index;
    return hr;
  }
  dom->rootIndex = index;
  return S_OK;
}

// typeAttribute is the qualified attribute name as written, e.g. xsi:type; callers build it with
// BuildQName so that it uses the manager's xsi prefix. A match needs the attribute's value to
// resolve to the xsd URI with local integer.
HRESULT FindIntegerValue(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* typeAttribute, IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!dom || !typeAttribute) return E_INVALIDARG;
  const HRESULT hr = WalkSchemaChildren(parent, u"Value", [&](IXMLDOMElement* element) -> HRESULT {
    BstrPtr ns, type;
    if (ReadQNameAttribute(dom, element, typeAttribute, ns.Put(), type.Put()) != S_OK) return S_FALSE;
    if (!ns || !Equal(ns.Get(), kXsdUri) || !Equal(type.Text(), u"integer")) return S_FALSE;
    HandOut(element, out);
    return S_OK;
  });
  return hr == S_OK ? S_OK : S_FALSE;
}

// This finder returns the walk's result unchanged, so a null parent or a failing child list gives
// an error, not S_FALSE.
HRESULT FindFirstChild(PrintSchemaDom* dom, IXMLDOMNode* parent, const WCHAR* baseName, IXMLDOMElement** out) {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  if (!dom) return E_INVALIDARG;
  return WalkSchemaChildren(parent, baseName, [&](IXMLDOMElement* element) -> HRESULT {
    HandOut(element, out);
    return S_OK;
  });
}

HRESULT ReadParameterInitValue(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, BSTR* text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  if (!dom) return E_INVALIDARG;
  ComPtr<IXMLDOMElement> init, value;
  // A missing ParameterInit or integer Value gives S_FALSE.
  HRESULT hr = FindNamedChild(dom, dom->root, u"ParameterInit", uri, local, init.Put());
  if (hr != S_OK) return hr;
  BstrPtr typeName;
  // Building the attribute name can declare a new prefix if xsi is not bound, and that drops the
  // root index.
  hr = BuildQName(dom, init.Get(), kXsiUri, u"type", typeName.Put());
  if (FAILED(hr)) return hr;
  hr = FindIntegerValue(dom, init.Get(), typeName.Get(), value.Put());
  if (hr != S_OK) return hr;
  hr = value->get_text(text);
  return FAILED(hr) ? hr : S_OK;
}

// A missing ScoredProperty psk:<local> gives E_INVALIDARG. A direct integer Value wins. Otherwise
// the first ParameterRef's name is resolved and the root ParameterInit it names supplies the text,
// e.g. a reference to (psk, Width) reads the integer under ParameterInit psk:Width.
HRESULT ReadScoredPropertyValue(PrintSchemaDom* dom, IXMLDOMElement* option, const WCHAR* local, BSTR* text) {
  if (!text) return E_INVALIDARG;
  *text = nullptr;
  ComPtr<IXMLDOMElement> scored, value, reference;
  if (FindNamedChild(dom, option, u"ScoredProperty", kPskUri, local, scored.Put()) != S_OK) return E_INVALIDARG;
  BstrPtr typeName;
  HRESULT hr = BuildQName(dom, scored.Get(), kXsiUri, u"type", typeName.Put());
  if (FAILED(hr)) return hr;
  if (FindIntegerValue(dom, scored.Get(), typeName.Get(), value.Put()) == S_OK) {
    hr = value->get_text(text);
    return FAILED(hr) ? hr : S_OK;
  }
  hr = FindFirstChild(dom, scored.Get(), u"ParameterRef", reference.Put());
  if (hr != S_OK) return hr;
  BstrPtr ns, name;
  hr = ReadNameAttribute(dom, reference.Get(), ns.Put(), name.Put());
  if (hr != S_OK) return hr;
  // A reference whose prefix the manager cannot resolve gives S_FALSE.
  if (!ns) return S_FALSE;
  return ReadParameterInitValue(dom, ns.Get(), name.Get(), text);
}

// Finds the root Feature (uri, local), its first Option, and the local part of that Option's name.
// feature and option receive their references only on success, handed over by Detach.
HRESULT FindFeatureOption(PrintSchemaDom* dom, const WCHAR* uri, const WCHAR* local, BSTR* optionLocal,
                          IXMLDOMElement** feature, IXMLDOMElement** option) {
  if (!optionLocal) return E_INVALIDARG;
  *optionLocal = nullptr;
  if (feature) *feature = nullptr;
  if (option) *option = nullptr;
  if (!dom) return E_INVALIDARG;
  ComPtr<IXMLDOMElement> f, o;
  HRESULT hr = FindNamedChild(dom, dom->root, u"Feature", uri, local, f.Put());
  if (hr != S_OK) return hr;
  hr = FindFirstChild(dom, f.Get(), u"Option", o.Put());
  if (hr != S_OK) return hr;
  BstrPtr ns, name;
  hr = ReadNameAttribute(dom, o.Get(), ns.Put(), name.Put());
  // An option with no name attribute gives S_FALSE here, not a failure, so the call still returns
  // S_OK with *optionLocal null.
  if (FAILED(hr)) return hr;
  *optionLocal = name.Detach();
  if (feature) *feature = f.Detach();
  if (option) *option = o.Detach();
  return S_OK;
}
