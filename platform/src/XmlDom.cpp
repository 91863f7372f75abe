// The XML document object model of the stand-in (MsXml.h): thin reference-
// counted objects over libxml2 nodes, UTF-16 at the interfaces.
//
// Every node object holds its document's shared state (DocState), which owns
// the libxml2 document and every node made or removed through the DOM, so a
// node a caller still holds stays valid in the tree or out of it. Nodes are
// linked and unlinked here by hand rather than through libxml2's helpers,
// which merge adjacent text nodes and free the one merged away, and which
// parse entity references in content they are given.
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "XmlDom.h"
#include "platform/WinString.h"

namespace platform {
namespace {

// Implements a small XML DOM with COM-style interfaces over libxml2: a Document checks UTF-16 text
// against size, depth, attribute and namespace limits in one pre-pass, then parses it, and Wrap
// makes a new reference-counted wrapper object whenever a libxml2 node is handed out. Every node
// object, node list and attribute map holds a reference on a shared DocState, which frees the
// libxml2 document, every node detached through the DOM and every binding created unattached once
// the last holder lets go. A node handed back to the DOM is recognised through a private interface
// id that yields its NodeRef, and appendChild, removeChild and setAttributeNode refuse nodes whose
// DocState differs from their own. Each change of a child or attribute list bumps a counter that a
// live node list checks before it reuses its cached position. A separate namespace manager keeps a
// flat list of prefix bindings and resolves prefixes either from that list or from the tree around
// a given node.
constexpr const char* kXmlnsUri = "http://www.w3.org/2000/xmlns/";
constexpr const char* kXmlUri = "http://www.w3.org/XML/1998/namespace";

// Our own node objects answer this id with their NodeRef (no reference is
// added), so that nodes handed back to the DOM are known as ours.
constexpr IID IID_StandInNode = {0x6b1f0c52, 0x8d3e, 0x4a71, {0x9c, 0x2e, 0x51, 0x07, 0xa4, 0x3b, 0xd8, 0x19}};

// Turns a thrown std::bad_alloc (from string or vector growth) into E_OUTOFMEMORY and any other
// exception into E_FAIL, so no exception leaves an interface method; one escaping the noexcept
// function would end the program through std::terminate.
template <class F>
HRESULT Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

// xmlInitParser runs once per process however many documents are made, and call_once makes
// concurrent first callers wait for it.
void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// ---- Text conversion ----------------------------------------------------------------

std::string Utf8(const WCHAR* text) { return text ? Utf16ToUtf8(std::u16string_view(text)) : std::string(); }

// Maps a null libxml2 string to an empty C string, so results such as xmlNodeGetContent can build
// a std::string without a null check.
const char* Chars(const xmlChar* s) { return s ? reinterpret_cast<const char*>(s) : ""; }
// The returned pointer views the string's buffer and is valid only while that string lives
// unchanged.
const xmlChar* Xml(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

// Allocates the BSTR with the exact UTF-16 length, so embedded zero characters survive; a null out
// fails with E_POINTER before any conversion.
HRESULT PutBstr(std::string_view utf8, BSTR* out) {
  if (!out) return E_POINTER;
  const std::u16string wide = Utf8ToUtf16(utf8);
  *out = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
  return *out ? S_OK : E_OUTOFMEMORY;
}

// Only the four XML whitespace characters count; other Unicode spaces are treated as content.
bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Returns a view into `s`, so the caller's string must outlive it; for example " \n ab c\t" gives
// "ab c".
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
  return s;
}

// A null or empty string counts as blank; UTF-8 bytes of non-ASCII characters are all 0x80 or
// above, so they never match and make the text non-blank.
bool IsBlank(const xmlChar* s) {
  for (; s && *s; ++s)
    if (!IsXmlSpace(static_cast<char>(*s))) return false;
  return true;
}

// ---- Document state ---------------------------------------------------------------

class DocState {
 public:
  // Takes ownership of `doc`; the count starts at one, which belongs to the creator.
  explicit DocState(xmlDocPtr doc) : m_doc(doc) {}
  // The destructor frees libxml2 memory, so a copy would free the same document twice.
  DocState(const DocState&) = delete;
  DocState& operator=(const DocState&) = delete;

  // A relaxed increment is enough because the caller already holds a reference; the acq_rel
  // decrement makes every earlier write visible to the thread that deletes.
  void AddRef() { m_refs.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (m_refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  // The same pointer for the whole life of the state.
  xmlDocPtr Doc() const { return m_doc; }
  // Counts changes of any child or attribute list, so that a node list can
  // trust the place it stopped at only while nothing changed.
  void Changed() { ++m_changes; }
  // Read by NodeList::get_item to tell whether its cached child is still at its cached index.
  unsigned long long Changes() const { return m_changes; }
  // A node that may lie outside the tree from now on.
  void KeepOutside(xmlNodePtr node) { m_outside.push_back(node); }
  // A binding not attached to any element (an attribute not set yet).
  void KeepLoose(xmlNsPtr ns) { m_looseNs.push_back(ns); }

 private:
  // The same node may be recorded more than once (on creation and again on removal), so the list
  // is sorted and made unique, and each node is freed at most once.
  ~DocState() {
    // Decide every top before freeing any: a node inside a freed subtree
    // must not be looked at afterwards.
    std::sort(m_outside.begin(), m_outside.end());
    m_outside.erase(std::unique(m_outside.begin(), m_outside.end()), m_outside.end());
    // Only recorded nodes without a parent are freed here; a recorded node that has a parent again
    // is left to whatever frees that parent, the document or another recorded top.
    std::vector<xmlNodePtr> tops;
    for (xmlNodePtr n : m_outside)
      if (!n->parent) tops.push_back(n);
    for (xmlNodePtr n : tops) {
      // Attributes are xmlAttr structures and go through xmlFreeProp; the other kinds go through
      // xmlFreeNode, which frees their subtree.
      if (n->type == XML_ATTRIBUTE_NODE)
        xmlFreeProp(reinterpret_cast<xmlAttrPtr>(n));
      else
        xmlFreeNode(n);
    }
    // Unattached bindings from createNode sit in no element's nsDef list, so nothing else frees
    // them; xmlFreeDoc then frees the tree and the declarations it holds.
    for (xmlNsPtr ns : m_looseNs) xmlFreeNs(ns);
    xmlFreeDoc(m_doc);
  }

  // One reference per node object, node list, attribute map or creator holding this state.
  std::atomic<long> m_refs{1};
  // Only ever grows; atomic so concurrent readers never see a torn value.
  std::atomic<unsigned long long> m_changes{0};
  xmlDocPtr m_doc;
  // May hold duplicates and nodes that went back into the tree; the destructor sorts these out.
  std::vector<xmlNodePtr> m_outside;
  std::vector<xmlNsPtr> m_looseNs;
};

// Owns `doc` from the call on, even on failure: the document is freed when the state cannot be
// allocated, so the caller must not free it; a null doc (xmlNewDoc out of memory) gives null.
DocState* NewDocState(xmlDocPtr doc) {
  if (!doc) return nullptr;
  auto* state = new (std::nothrow) DocState(doc);
  if (!state) xmlFreeDoc(doc);
  return state;
}

// ---- Tree helpers ---------------------------------------------------------------------

std::string QualifiedName(const xmlChar* name, xmlNsPtr ns) {
  // Builds "prefix:local" when the binding has a prefix, else just the local name; for example
  // name "item" bound to prefix "a" gives "a:item", and a default-namespace binding (null prefix)
  // gives "item".
  std::string q;
  if (ns && ns->prefix) q.append(Chars(ns->prefix)).append(":");
  return q.append(Chars(name));
}

// Appends by pointer alone, so, unlike xmlAddChild, a text child is never merged into a text node
// before it and the wrapper a caller holds keeps pointing at a live node; the child must already
// be unlinked, and every caller unlinks it first.
void LinkLastChild(xmlNodePtr parent, xmlNodePtr child) {
  child->parent = parent;
  child->next = nullptr;
  child->prev = parent->last;
  if (parent->last)
    parent->last->next = child;
  else
    parent->children = child;
  parent->last = child;
}

// Walks to the end of the property list, which takes time linear in the attribute count, and
// appends without looking for a same-named attribute; setAttributeNode removes that one
// beforehand.
void LinkLastAttribute(xmlNodePtr element, xmlAttrPtr attr) {
  attr->parent = element;
  attr->next = nullptr;
  xmlAttrPtr last = element->properties;
  while (last && last->next) last = last->next;
  attr->prev = last;
  if (last)
    last->next = attr;
  else
    element->properties = attr;
}

// Replaces the children of an element or attribute by one text node (none
// for an empty text); the old children stay valid outside the tree.
HRESULT ReplaceChildrenByText(DocState* state, xmlNodePtr node, const std::string& text) {
  // The new text node is made before anything is unlinked, so an allocation failure leaves the
  // node as it was; xmlNewDocText stores the text as given, so "a&amp;b" stays those seven
  // characters and is not read as an entity.
  xmlNodePtr text_node = nullptr;
  if (!text.empty()) {
    text_node = xmlNewDocText(state->Doc(), Xml(text));
    if (!text_node) return E_OUTOFMEMORY;
  }
  // Takes the first child each time, because unlinking moves node->children on to the next one.
  while (xmlNodePtr child = node->children) {
    xmlUnlinkNode(child);
    state->KeepOutside(child);
  }
  if (text_node) LinkLastChild(node, text_node);
  // Invalidates the cached position of any node list over this node.
  state->Changed();
  return S_OK;
}

// Whitespace-only text nodes go, as the platform's default loading drops
// them, except where xml:space="preserve" is in scope.
void DropBlankText(xmlNodePtr node) {
  // `next` is saved before the child may be freed; blank nodes are freed outright, which is only
  // sound while no wrapper can point at them, as during Parse, its only caller.
  for (xmlNodePtr child = node->children; child;) {
    xmlNodePtr next = child->next;
    // xmlNodeGetSpacePreserve returns 1 when the nearest xml:space on this element or an ancestor
    // is "preserve"; in <a xml:space="preserve"> <b/> </a> both blanks stay, and blank CDATA
    // sections are never dropped because only text nodes are tested.
    if (child->type == XML_TEXT_NODE && IsBlank(child->content) && xmlNodeGetSpacePreserve(node) != 1) {
      xmlUnlinkNode(child);
      xmlFreeNode(child);
    } else if (child->type == XML_ELEMENT_NODE) {
      DropBlankText(child);
    }
    child = next;
  }
}

// Whether a freshly placed element's own name or attributes use a binding
// that is not the one in scope where it now stands.
bool Shadowed(xmlDocPtr doc, xmlNodePtr element) {
  // xmlSearchNs finds the nearest declaration of the prefix from the element upward; if the
  // element reuses the root's binding of "a" but is placed under an element that declares "a" for
  // another URI, the nearer declaration is found and the element counts as shadowed.
  auto bad = [&](xmlNsPtr ns) { return ns && xmlSearchNs(doc, element, ns->prefix) != ns; };
  if (bad(element->ns)) return true;
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (bad(a->ns)) return true;
  return false;
}

// libxml2 kinds without a counterpart here, such as DTD or fragment nodes, map to NODE_INVALID.
DOMNodeType TypeOf(xmlNodePtr n) {
  switch (n->type) {
    case XML_ELEMENT_NODE: return NODE_ELEMENT;
    case XML_ATTRIBUTE_NODE: return NODE_ATTRIBUTE;
    case XML_TEXT_NODE: return NODE_TEXT;
    case XML_CDATA_SECTION_NODE: return NODE_CDATA_SECTION;
    case XML_ENTITY_REF_NODE: return NODE_ENTITY_REFERENCE;
    case XML_PI_NODE: return NODE_PROCESSING_INSTRUCTION;
    case XML_COMMENT_NODE: return NODE_COMMENT;
    case XML_DOCUMENT_NODE: return NODE_DOCUMENT;
    default: return NODE_INVALID;
  }
}

// ---- Node objects -------------------------------------------------------------------------

struct NodeRef {
  // Borrowed: the wrapper holds a reference on the state, not on the node, and the state keeps the
  // node alive.
  DocState* state;
  xmlNodePtr node;
};

// The pointer is borrowed, since QueryInterface adds no reference for IID_StandInNode, so it stays
// valid only while the caller holds `object`; foreign objects answer E_NOINTERFACE and give null.
NodeRef* RefOf(IUnknown* object) {
  void* ref = nullptr;
  if (!object || FAILED(object->QueryInterface(IID_StandInNode, &ref))) return nullptr;
  return static_cast<NodeRef*>(ref);
}

// Declared ahead because node objects wrap their neighbours while the concrete kinds Wrap makes
// are defined below.
HRESULT Wrap(DocState* state, xmlNodePtr node, IXMLDOMNode** out);

template <class Interface>
class NodeObject : public Interface, protected NodeRef {
 public:
  // Each wrapper keeps the DocState, and so its libxml2 nodes, alive for as long as the wrapper
  // lives.
  NodeObject(DocState* s, xmlNodePtr n) : NodeRef{s, n} { state->AddRef(); }
  virtual ~NodeObject() { state->Release(); }

  // IID_StandInNode yields the NodeRef base, which is not an interface and gets no reference;
  // every other id that is answered, including one from a derived kind's MoreInterface, gets one
  // through AddRef.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_StandInNode) {
      *object = static_cast<NodeRef*>(this);
      return S_OK;
    }
    if (iid == IID_IUnknown || iid == IID_IXMLDOMNode) {
      *object = static_cast<IXMLDOMNode*>(this);
    } else if (void* more = MoreInterface(iid)) {
      *object = more;
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Counts references to this wrapper only; deleting it releases one DocState reference in the
  // destructor, not the libxml2 node.
  ULONG Release() override {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  // Elements and attributes give their qualified name, for example "x:b"; the default branch gives
  // libxml2's own name, such as a processing instruction's target or an entity reference's name.
  HRESULT get_nodeName(BSTR* name) override {
    return Guarded([&] {
      switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: return PutBstr(QualifiedName(node->name, node->ns), name);
        case XML_TEXT_NODE: return PutBstr("#text", name);
        case XML_CDATA_SECTION_NODE: return PutBstr("#cdata-section", name);
        case XML_COMMENT_NODE: return PutBstr("#comment", name);
        case XML_DOCUMENT_NODE: return PutBstr("#document", name);
        default: return PutBstr(Chars(node->name), name);
      }
    });
  }
  HRESULT get_nodeType(DOMNodeType* type) override {
    if (!type) return E_POINTER;
    *type = TypeOf(node);
    return S_OK;
  }
  HRESULT get_parentNode(IXMLDOMNode** parent) override {
    if (!parent) return E_POINTER;
    *parent = nullptr;
    // Attributes report no parent, as DOM attributes have none; a detached node and the document
    // also give S_FALSE with null.
    if (!node->parent || node->type == XML_ATTRIBUTE_NODE) return S_FALSE;
    return Wrap(state, node->parent, parent);
  }
  HRESULT get_childNodes(IXMLDOMNodeList** children) override;
  HRESULT get_firstChild(IXMLDOMNode** child) override {
    if (!child) return E_POINTER;
    *child = nullptr;
    // S_FALSE with null when the node has no children.
    if (!node->children) return S_FALSE;
    return Wrap(state, node->children, child);
  }
  HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) override;

  HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) override {
    // Every check runs before the tree is touched, so any refusal leaves both the tree and the
    // child as they were.
    return Guarded([&]() -> HRESULT {
      if (appended) *appended = nullptr;
      NodeRef* ref = RefOf(child);
      // Only a wrapper of this same DocState is accepted; objects from a document replaced by
      // loadXML hold the old state and are refused.
      if (!ref || ref->state != state) return E_INVALIDARG;
      xmlNodePtr c = ref->node;
      const bool toDocument = node->type == XML_DOCUMENT_NODE;
      if (node->type != XML_ELEMENT_NODE && !toDocument) return E_FAIL;
      switch (c->type) {
        case XML_ELEMENT_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE: break;
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
          if (toDocument) return E_FAIL;
          break;
        default: return E_FAIL;
      }
      // Walks from this node up to the top; finding the child there (or the child being this node)
      // means appending would create a cycle, so putting <a> into its own grandchild fails.
      for (xmlNodePtr a = node; a; a = a->parent)
        if (a == c) return E_FAIL;
      // A document takes one element child at most; appending the current root again is allowed
      // and moves it after any comments and processing instructions.
      if (toDocument && c->type == XML_ELEMENT_NODE) {
        xmlNodePtr root = xmlDocGetRootElement(state->Doc());
        if (root && root != c) return E_FAIL;
      }
      // A node from createNode or one already removed has no parent; one with a parent is being
      // moved within the tree.
      const bool moved = c->parent != nullptr;
      // The node is not recorded with KeepOutside because it goes straight back into the tree.
      if (moved) xmlUnlinkNode(c);
      LinkLastChild(node, c);
      state->Changed();
      // A node moved from elsewhere, or put where its prefix means another
      // namespace, gets the declarations it needs.
      if (c->type == XML_ELEMENT_NODE && (moved || Shadowed(state->Doc(), c))) xmlReconciliateNs(state->Doc(), c);
      // The caller's own object is returned with a new reference, not a fresh wrapper.
      if (appended) {
        child->AddRef();
        *appended = child;
      }
      return S_OK;
    });
  }
  HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) override {
    // Checks run before Guarded because they allocate nothing; attributes go through the attribute
    // interfaces instead.
    if (removed) *removed = nullptr;
    NodeRef* ref = RefOf(child);
    if (!ref || ref->state != state || ref->node->parent != node || ref->node->type == XML_ATTRIBUTE_NODE)
      return E_INVALIDARG;
    // The node, wrapper and subtree stay valid outside the tree and can be appended again later.
    return Guarded([&] {
      state->KeepOutside(ref->node);  // may throw: before the tree changes
      xmlUnlinkNode(ref->node);
      state->Changed();
      if (removed) {
        child->AddRef();
        *removed = child;
      }
      return S_OK;
    });
  }

  // xmlNodeGetContent joins the text of all descendants, then the result is trimmed: "<a> x
  // <b>y</b> </a>" gives " x y " and then "x y"; an empty result still allocates an empty BSTR but
  // returns S_FALSE, as does a document without a root.
  HRESULT get_text(BSTR* text) override {
    return Guarded([&]() -> HRESULT {
      if (!text) return E_POINTER;
      *text = nullptr;
      std::string content;
      if (node->type == XML_DOCUMENT_NODE) {
        if (xmlNodePtr root = xmlDocGetRootElement(state->Doc())) {
          xmlChar* c = xmlNodeGetContent(root);
          content = Chars(c);
          xmlFree(c);
        }
      } else {
        xmlChar* c = xmlNodeGetContent(node);
        content = Chars(c);
        xmlFree(c);
      }
      const std::string_view t = Trimmed(content);
      const HRESULT hr = PutBstr(t, text);
      return FAILED(hr) ? hr : t.empty() ? S_FALSE : S_OK;
    });
  }
  // Elements and attributes lose all children for one text node; text, CDATA and comment nodes get
  // their own string replaced, which moves no node; processing instructions and the document fail
  // with E_FAIL.
  HRESULT put_text(BSTR text) override {
    return Guarded([&]() -> HRESULT {
      switch (node->type) {
        case XML_ELEMENT_NODE:
        case XML_ATTRIBUTE_NODE: return ReplaceChildrenByText(state, node, Utf8(text));
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE: xmlNodeSetContent(node, Xml(Utf8(text))); return S_OK;
        default: return E_FAIL;
      }
    });
  }
  // The document is serialised whole with its XML declaration; an attribute becomes name="value"
  // with special characters escaped, so a:id holding 1<2 gives a:id="1&lt;2"; any other node is
  // dumped with its subtree.
  HRESULT get_xml(BSTR* xml) override {
    return Guarded([&]() -> HRESULT {
      if (!xml) return E_POINTER;
      *xml = nullptr;
      std::string out;
      if (node->type == XML_DOCUMENT_NODE) {
        xmlChar* mem = nullptr;
        int size = 0;
        // UTF-8 output matches what PutBstr converts from.
        xmlDocDumpMemoryEnc(state->Doc(), &mem, &size, "UTF-8");
        if (!mem) return E_OUTOFMEMORY;
        out.assign(Chars(mem), static_cast<std::size_t>(size));
        xmlFree(mem);
      } else if (node->type == XML_ATTRIBUTE_NODE) {
        xmlChar* value = xmlNodeGetContent(node);
        xmlChar* escaped = xmlEncodeSpecialChars(state->Doc(), value ? value : BAD_CAST "");
        out = QualifiedName(node->name, node->ns) + "=\"" + Chars(escaped) + "\"";
        xmlFree(escaped);
        xmlFree(value);
      } else {
        xmlBufferPtr buffer = xmlBufferCreate();
        if (!buffer) return E_OUTOFMEMORY;
        // Level 0 and format 0 add no indentation or line breaks.
        xmlNodeDump(buffer, state->Doc(), node, 0, 0);
        out.assign(Chars(xmlBufferContent(buffer)), static_cast<std::size_t>(xmlBufferLength(buffer)));
        xmlBufferFree(buffer);
      }
      return PutBstr(out, xml);
    });
  }
  // Only elements and attributes carry a binding; every other kind, and an unbound element, gives
  // an empty string.
  HRESULT get_namespaceURI(BSTR* uri) override {
    const bool named = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
    return Guarded([&] { return PutBstr(named && node->ns ? Chars(node->ns->href) : "", uri); });
  }
  HRESULT get_prefix(BSTR* prefix) override {
    const bool named = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE;
    return Guarded([&] { return PutBstr(named && node->ns ? Chars(node->ns->prefix) : "", prefix); });
  }
  // The local name without prefix; for a processing instruction its target.
  HRESULT get_baseName(BSTR* name) override {
    const bool named = node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE || node->type == XML_PI_NODE;
    return Guarded([&] { return PutBstr(named ? Chars(node->name) : "", name); });
  }

 protected:
  // Interfaces beyond IUnknown and IXMLDOMNode, answered by the derived kinds.
  virtual void* MoreInterface(REFIID) { return nullptr; }

 private:
  std::atomic<ULONG> m_refs{1};
};

// An object of one interface, counted; the last Release deletes it as
// `Derived`.
template <class Derived, class Interface, const IID& kIid>
class CountedObject : public Interface {
 public:
  // Answers only IUnknown and the one interface id given as `kIid`.
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != kIid) return E_NOINTERFACE;
    *object = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    const ULONG left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    // Deletes through `Derived` so its destructor runs, which releases the DocState reference of
    // lists and maps.
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> m_refs{1};
};

// The live list of a node's children.
class NodeList final : public CountedObject<NodeList, IXMLDOMNodeList, IID_IXMLDOMNodeList> {
 public:
  // Holds a state reference so that m_parent outlives the list; each call reads the parent's
  // current children, so the list follows later changes.
  NodeList(DocState* s, xmlNodePtr parent) : m_state(s), m_parent(parent) { m_state->AddRef(); }
  ~NodeList() { m_state->Release(); }

  // Walks on from the last place found when nothing changed since and the
  // index lies at or after it, so that stepping through the list costs a
  // constant time per step.
  HRESULT get_item(LONG index, IXMLDOMNode** node) override {
    // Trace: after item(3), item(4) starts at the cached child with i = 3 and steps once; item(2)
    // starts again from the first child, as does any call after a change.
    if (!node) return E_POINTER;
    *node = nullptr;
    // A negative index gives S_FALSE with null.
    if (index < 0) return S_FALSE;
    xmlNodePtr c = m_parent->children;
    LONG i = 0;
    if (m_place && m_placeChanges == m_state->Changes() && m_placeIndex <= index) {
      c = m_place;
      i = m_placeIndex;
    }
    for (; c && i < index; ++i) c = c->next;
    // Past the end gives S_FALSE with null and keeps the old cached place.
    if (!c) return S_FALSE;
    m_place = c;
    m_placeIndex = index;
    m_placeChanges = m_state->Changes();
    return Wrap(m_state, c, node);
  }
  // Counted afresh on each call, in time linear in the number of children.
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    LONG n = 0;
    for (xmlNodePtr c = m_parent->children; c; c = c->next) ++n;
    *length = n;
    return S_OK;
  }
  // m_next advances only when a node came back, so at the end every call keeps giving S_FALSE, and
  // a failed Wrap is retried at the same index next time.
  HRESULT nextNode(IXMLDOMNode** node) override {
    const HRESULT hr = get_item(m_next, node);
    if (hr == S_OK) ++m_next;
    return hr;
  }
  HRESULT reset() override {
    m_next = 0;
    return S_OK;
  }

 private:
  DocState* m_state;
  xmlNodePtr m_parent;
  LONG m_next = 0;
  xmlNodePtr m_place = nullptr;  // the child at m_placeIndex when m_placeChanges was current
  LONG m_placeIndex = 0;
  unsigned long long m_placeChanges = 0;
};

// The attributes of an element.
class AttributeMap final : public CountedObject<AttributeMap, IXMLDOMNamedNodeMap, IID_IXMLDOMNamedNodeMap> {
 public:
  // Holds a state reference so the element outlives the map; reads the live attribute list on
  // every call.
  AttributeMap(DocState* s, xmlNodePtr element) : m_state(s), m_element(element) { m_state->AddRef(); }
  ~AttributeMap() { m_state->Release(); }

  // Matches the qualified name as written (for example "xml:lang"), not the namespace URI; the
  // first match in list order wins.
  HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) override {
    return Guarded([&]() -> HRESULT {
      if (!node) return E_POINTER;
      *node = nullptr;
      if (!name) return E_INVALIDARG;
      const std::string wanted = Utf8(name);
      for (xmlAttrPtr a = m_element->properties; a; a = a->next)
        if (QualifiedName(a->name, a->ns) == wanted) return Wrap(m_state, reinterpret_cast<xmlNodePtr>(a), node);
      return S_FALSE;
    });
  }
  HRESULT get_item(LONG index, IXMLDOMNode** node) override {
    if (!node) return E_POINTER;
    *node = nullptr;
    xmlAttrPtr a = m_element->properties;
    // A negative index skips the loop and is refused by the test after it.
    for (LONG i = 0; a && i < index; ++i) a = a->next;
    if (index < 0 || !a) return S_FALSE;
    return Wrap(m_state, reinterpret_cast<xmlNodePtr>(a), node);
  }
  HRESULT get_length(LONG* length) override {
    if (!length) return E_POINTER;
    LONG n = 0;
    for (xmlAttrPtr a = m_element->properties; a; a = a->next) ++n;
    *length = n;
    return S_OK;
  }

 private:
  DocState* m_state;
  xmlNodePtr m_element;
};

template <class Interface>
HRESULT NodeObject<Interface>::get_childNodes(IXMLDOMNodeList** children) {
  // Each call builds a new list with its own cache and nextNode position; any node kind has one,
  // for example an attribute's text children.
  if (!children) return E_POINTER;
  *children = new (std::nothrow) NodeList(state, node);
  return *children ? S_OK : E_OUTOFMEMORY;
}

template <class Interface>
HRESULT NodeObject<Interface>::get_attributes(IXMLDOMNamedNodeMap** attributes) {
  if (!attributes) return E_POINTER;
  *attributes = nullptr;
  // Only elements have an attribute map; every other kind gives S_FALSE with null.
  if (node->type != XML_ELEMENT_NODE) return S_FALSE;
  *attributes = new (std::nothrow) AttributeMap(state, node);
  return *attributes ? S_OK : E_OUTOFMEMORY;
}

// The wrapper for every kind other than elements and attributes, answering only IUnknown and
// IXMLDOMNode.
class PlainNode final : public NodeObject<IXMLDOMNode> {
 public:
  using NodeObject::NodeObject;
};

class AttributeNode final : public NodeObject<IXMLDOMAttribute> {
 public:
  using NodeObject::NodeObject;

  HRESULT get_name(BSTR* name) override {
    return Guarded([&] { return PutBstr(QualifiedName(node->name, node->ns), name); });
  }
  HRESULT get_value(VARIANT* value) override {
    return Guarded([&]() -> HRESULT {
      if (!value) return E_POINTER;
      // VariantInit first, so a caller sees VT_EMPTY on failure.
      VariantInit(value);
      xmlChar* c = xmlNodeGetContent(node);
      BSTR text = nullptr;
      const HRESULT hr = PutBstr(Chars(c), &text);
      xmlFree(c);
      if (FAILED(hr)) return hr;
      value->vt = VT_BSTR;
      value->bstrVal = text;
      return S_OK;
    });
  }
  // A BSTR is taken as is, and 4- and 2-byte integers are written in decimal, so VT_I4 -42 is
  // stored as "-42"; a null BSTR or "" leaves no children; any other type fails with
  // DISP_E_TYPEMISMATCH and the value unchanged.
  HRESULT put_value(VARIANT value) override {
    return Guarded([&]() -> HRESULT {
      std::string text;
      if (value.vt == VT_BSTR)
        text = Utf8(value.bstrVal);
      else if (value.vt == VT_I4)
        text = std::to_string(value.lVal);
      else if (value.vt == VT_I2)
        text = std::to_string(value.iVal);
      else
        return DISP_E_TYPEMISMATCH;
      return ReplaceChildrenByText(state, node, text);
    });
  }

 protected:
  void* MoreInterface(REFIID iid) override {
    return iid == IID_IXMLDOMAttribute ? static_cast<IXMLDOMAttribute*>(this) : nullptr;
  }
};

class ElementNode final : public NodeObject<IXMLDOMElement> {
 public:
  using NodeObject::NodeObject;

  HRESULT get_tagName(BSTR* name) override {
    return Guarded([&] { return PutBstr(QualifiedName(node->name, node->ns), name); });
  }
  HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) override {
    // Only a detached attribute of this document is taken; one already owned by an element fails
    // with E_FAIL.
    return Guarded([&]() -> HRESULT {
      if (replaced) *replaced = nullptr;
      NodeRef* ref = RefOf(attribute);
      if (!ref || ref->state != state || ref->node->type != XML_ATTRIBUTE_NODE) return E_INVALIDARG;
      auto* attr = reinterpret_cast<xmlAttrPtr>(ref->node);
      if (attr->parent) return E_FAIL;

      // "xmlns" and "xmlns:p" become declarations of this element.
      const bool defaultDecl = !attr->ns && xmlStrEqual(attr->name, BAD_CAST "xmlns");
      const bool prefixDecl = attr->ns && xmlStrEqual(attr->ns->prefix, BAD_CAST "xmlns");
      // A declaration becomes an nsDef entry of this element; the attribute object itself is never
      // linked and stays outside, recorded when it was created.
      if (defaultDecl || prefixDecl) {
        xmlChar* value = xmlNodeGetContent(ref->node);
        const std::string href = Chars(value);
        xmlFree(value);
        const xmlChar* prefix = prefixDecl ? attr->name : nullptr;
        // A prefix cannot be bound to an empty URI, but an empty default declaration is allowed.
        if (prefixDecl && href.empty()) return E_FAIL;
        // The same prefix already declared here (a null prefix matches null) succeeds without
        // change for the same URI and fails for another.
        for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
          if (xmlStrEqual(ns->prefix, prefix)) return xmlStrEqual(ns->href, Xml(href)) ? S_OK : E_FAIL;
        return xmlNewNs(node, Xml(href), prefix) ? S_OK : E_OUTOFMEMORY;
      }

      xmlNsPtr bound = nullptr;
      // A namespaced attribute reuses the binding in scope with the same prefix and URI; otherwise
      // it is declared on this element unless this element already uses that prefix for another
      // URI.
      if (attr->ns) {
        xmlNsPtr inScope = xmlSearchNs(state->Doc(), node, attr->ns->prefix);
        if (inScope && xmlStrEqual(inScope->href, attr->ns->href)) {
          bound = inScope;
        } else {
          for (xmlNsPtr ns = node->nsDef; ns; ns = ns->next)
            if (xmlStrEqual(ns->prefix, attr->ns->prefix)) return E_FAIL;  // taken here for another URI
          bound = xmlNewNs(node, attr->ns->href, attr->ns->prefix);
          if (!bound) return E_OUTOFMEMORY;
        }
      }
      // An existing attribute is replaced when its namespace URI and local name match, whatever
      // its prefix, so p:id bound to "u" is replaced by q:id bound to "u".
      for (xmlAttrPtr old = node->properties; old; old = old->next) {
        const bool sameNs = (!old->ns && !bound) || (old->ns && bound && xmlStrEqual(old->ns->href, bound->href));
        if (sameNs && xmlStrEqual(old->name, attr->name)) {
          state->KeepOutside(reinterpret_cast<xmlNodePtr>(old));
          xmlUnlinkNode(reinterpret_cast<xmlNodePtr>(old));
          state->Changed();
          if (replaced) {
            IXMLDOMNode* wrapped = nullptr;
            // The replaced attribute comes back as a new wrapper; if wrapping fails the
            // replacement still stands and *replaced stays null.
            if (SUCCEEDED(Wrap(state, reinterpret_cast<xmlNodePtr>(old), &wrapped))) {
              wrapped->QueryInterface(IID_IXMLDOMAttribute, reinterpret_cast<void**>(replaced));
              wrapped->Release();
            }
          }
          break;
        }
      }
      // The unattached binding from createNode stays kept by the DocState; the attribute now uses
      // the element's binding.
      attr->ns = bound;
      LinkLastAttribute(node, attr);
      state->Changed();
      return S_OK;
    });
  }

 protected:
  void* MoreInterface(REFIID iid) override {
    return iid == IID_IXMLDOMElement ? static_cast<IXMLDOMElement*>(this) : nullptr;
  }
};

// Each call makes a new wrapper, so two calls for one node give distinct objects; nodes are
// compared through their NodeRef, never by wrapper.
HRESULT Wrap(DocState* state, xmlNodePtr node, IXMLDOMNode** out) {
  IXMLDOMNode* made = nullptr;
  if (node->type == XML_ELEMENT_NODE)
    made = new (std::nothrow) ElementNode(state, node);
  else if (node->type == XML_ATTRIBUTE_NODE)
    made = new (std::nothrow) AttributeNode(state, node);
  else
    made = new (std::nothrow) PlainNode(state, node);
  *out = made;
  return made ? S_OK : E_OUTOFMEMORY;
}

// ---- The document ---------------------------------------------------------------------

bool ParseKind(const VARIANT& v, long& kind) {
  // Only VT_I4 and VT_I2 are taken, so a string naming the kind is refused; `kind` is left
  // untouched on false.
  if (v.vt == VT_I4)
    kind = v.lVal;
  else if (v.vt == VT_I2)
    kind = v.iVal;
  else
    return false;
  return true;
}

class ParseError final : public CountedObject<ParseError, IXMLDOMParseError, IID_IXMLDOMParseError> {
 public:
  // A copy of the document's error at call time; later loads do not change it.
  ParseError(HRESULT code, std::string reason) : m_code(code), m_reason(std::move(reason)) {}

  HRESULT get_errorCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = m_code;
    return S_OK;
  }
  HRESULT get_reason(BSTR* reason) override {
    return Guarded([&] { return PutBstr(m_reason, reason); });
  }

 private:
  HRESULT m_code;
  std::string m_reason;
};

class Document final : public NodeObject<IXMLDOMDocument2> {
 public:
  // The xmlDoc is used as the node: libxml2 lays out its type, name and child fields the way
  // xmlNode does, so the shared NodeObject code reads them.
  explicit Document(DocState* s) : NodeObject(s, reinterpret_cast<xmlNodePtr>(s->Doc())) {}

  HRESULT get_documentElement(IXMLDOMElement** element) override {
    if (!element) return E_POINTER;
    *element = nullptr;
    xmlNodePtr root = xmlDocGetRootElement(state->Doc());
    if (!root) return S_FALSE;
    IXMLDOMNode* node = nullptr;
    // The root is an element, so Wrap makes an ElementNode and the QueryInterface below finds
    // IXMLDOMElement.
    HRESULT hr = Wrap(state, root, &node);
    if (FAILED(hr)) return hr;
    hr = node->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(element));
    node->Release();
    return hr;
  }

  HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceUri, IXMLDOMNode** out) override {
    return Guarded([&]() -> HRESULT {
      if (!out) return E_POINTER;
      *out = nullptr;
      long kind = 0;
      // Only element and attribute nodes can be made; a null name is refused here.
      if (!ParseKind(type, kind) || (kind != NODE_ELEMENT && kind != NODE_ATTRIBUTE) || !name) return E_INVALIDARG;
      const std::string qname = Utf8(name), uri = Utf8(namespaceUri);
      // xmlValidateQName returns 0 for a valid qualified name; the name is then split at its first
      // colon, so "a:b" gives prefix "a" and local "b", and "b" gives an empty prefix.
      if (qname.empty() || xmlValidateQName(Xml(qname), 0) != 0) return E_FAIL;
      const std::size_t colon = qname.find(':');
      const std::string prefix = colon == std::string::npos ? std::string() : qname.substr(0, colon);
      const std::string local = colon == std::string::npos ? qname : qname.substr(colon + 1);
      xmlDocPtr doc = state->Doc();
      xmlNodePtr made = nullptr;

      if (kind == NODE_ELEMENT) {
        // An element's prefix cannot be xmlns or xml, and a prefix needs a URI; an unprefixed
        // element with an empty URI gets no namespace.
        if (prefix == "xmlns" || prefix == "xml" || (!prefix.empty() && uri.empty())) return E_FAIL;
        made = xmlNewDocNode(doc, nullptr, Xml(local), nullptr);
        if (!made) return E_OUTOFMEMORY;
        // Recorded at once, so an early return below still leaves it freed with the document.
        state->KeepOutside(made);
        if (!uri.empty()) {
          const xmlChar* p = prefix.empty() ? nullptr : Xml(prefix);
          xmlNsPtr ns = nullptr;
          // Reusing a root declaration with the same prefix and URI means appending under the root
          // adds none: with xmlns:a="u" on the root, createNode for "a:x" in "u" declares nothing
          // on x; otherwise x declares the binding itself.
          if (xmlNodePtr root = xmlDocGetRootElement(doc))
            for (xmlNsPtr d = root->nsDef; d && !ns; d = d->next)
              if (xmlStrEqual(d->prefix, p) && xmlStrEqual(d->href, Xml(uri))) ns = d;
          if (!ns) ns = xmlNewNs(made, Xml(uri), p);
          if (!ns) return E_OUTOFMEMORY;
          made->ns = ns;
        }
      } else {
        // The name "xmlns" or "xmlns:p" makes a declaration, whose URI must be empty or the xmlns
        // namespace.
        const bool declaration = prefix == "xmlns" || (prefix.empty() && local == "xmlns");
        if (declaration && !uri.empty() && uri != kXmlnsUri) return E_FAIL;
        // The "xml" prefix needs the XML namespace URI.
        if (!declaration && prefix == "xml" && uri != kXmlUri) return E_FAIL;
        // Any other attribute needs a prefix and a URI together or neither: "p:a" with an empty
        // URI and "a" with URI "u" both fail.
        if (!declaration && prefix.empty() != uri.empty()) return E_FAIL;
        xmlAttrPtr attr = xmlNewDocProp(doc, Xml(local), nullptr);
        if (!attr) return E_OUTOFMEMORY;
        made = reinterpret_cast<xmlNodePtr>(attr);
        state->KeepOutside(made);
        if (!prefix.empty()) {
          // The binding has no owning element; a declaration is bound to the xmlns URI with prefix
          // "xmlns", which setAttributeNode recognises.
          xmlNsPtr loose = xmlNewNs(nullptr, BAD_CAST(declaration ? kXmlnsUri : uri.c_str()), Xml(prefix));
          if (!loose) return E_OUTOFMEMORY;
          state->KeepLoose(loose);
          attr->ns = loose;
        }
      }
      return Wrap(state, made, out);
    });
  }

  HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) override {
    // Whatever happens to the text, a successful return leaves this object on a new DocState; the
    // generic reason stands unless a limit replaces it or parsing succeeds.
    return Guarded([&]() -> HRESULT {
      if (success) *success = VARIANT_FALSE;
      m_errorCode = E_FAIL;
      m_reason = "The text is not a well-formed XML document without a document type declaration.";
      const std::string text = Utf8(xml);
      xmlDocPtr parsed = nullptr;
      // The measure pass is skipped for oversized text, so it never scans more than the byte
      // limit.
      const Measure measure = text.size() > kXmlMaxDocumentBytes ? Measure{} : MeasureText(text);
      if (text.size() > kXmlMaxDocumentBytes) {
        m_errorCode = XML_E_LIMIT;
        m_reason = "The document is larger than " + std::to_string(kXmlMaxDocumentBytes) + " bytes.";
      } else if (measure.documentType) {
        m_errorCode = XML_E_LIMIT;
        m_reason = "The document has a document type declaration (entities and DTDs are not taken).";
      } else if (measure.mostAttributes > kXmlMaxAttributes) {
        m_errorCode = XML_E_LIMIT;
        m_reason = "An element has more than " + std::to_string(kXmlMaxAttributes) + " attributes.";
      } else if (measure.deepest > kXmlMaxDepth) {
        m_errorCode = XML_E_LIMIT;
        m_reason = "Elements are nested more than " + std::to_string(kXmlMaxDepth) + " levels deep.";
      } else if (measure.mostInScope > kXmlMaxNamespacesInScope) {
        m_errorCode = XML_E_LIMIT;
        m_reason = "An element has more than " + std::to_string(kXmlMaxNamespacesInScope) +
                   " namespace declarations in scope.";
      } else {
        parsed = Parse(text);
      }
      const bool ok = parsed != nullptr;
      if (ok) {
        m_errorCode = S_OK;
        m_reason.clear();
      }
      // A failed load leaves an empty document with no root; if that cannot be made, E_OUTOFMEMORY
      // returns and the old state stays.
      if (!parsed) parsed = xmlNewDoc(BAD_CAST "1.0");
      DocState* fresh = NewDocState(parsed);
      if (!fresh) return E_OUTOFMEMORY;
      // Drops only this object's reference: wrappers from before keep the old tree alive and
      // valid, but they belong to the old state, so this document now refuses them.
      state->Release();
      state = fresh;
      node = reinterpret_cast<xmlNodePtr>(fresh->Doc());
      if (success) *success = ok ? VARIANT_TRUE : VARIANT_FALSE;
      // Bad text gives S_FALSE and VARIANT_FALSE; error codes come back only for allocation
      // failures and exceptions.
      return ok ? S_OK : S_FALSE;
    });
  }
  HRESULT get_parseError(IXMLDOMParseError** error) override {
    if (!error) return E_POINTER;
    *error = new (std::nothrow) ParseError(m_errorCode, m_reason);
    return *error ? S_OK : E_OUTOFMEMORY;
  }

 protected:
  void* MoreInterface(REFIID iid) override {
    // Both document interfaces resolve to the same IXMLDOMDocument2 pointer.
    if (iid == IID_IXMLDOMDocument || iid == IID_IXMLDOMDocument2) return static_cast<IXMLDOMDocument2*>(this);
    return nullptr;
  }

 private:
  // What the limits look at, measured in one pass before libxml2 parses
  // (which compares an element's attributes pair by pair, and looks each
  // prefix up through every declaration in scope): the largest number of
  // attributes (declarations included) on one start tag, counted as the
  // '=' signs outside quoted values, the deepest nesting of elements and
  // the most namespace declarations in scope of one element (its own and
  // its ancestors', shadowed ones included); comments, CDATA sections and
  // processing instructions are passed over. A document type declaration
  // stops the measure: it is refused whatever else the text holds.
  struct Measure {
    // Highest count of '=' signs outside quoted values in one start tag.
    std::size_t mostAttributes = 0;
    // Nesting depth of start tags, where the root counts as 1.
    std::size_t deepest = 0;
    // Highest sum of declarations of an element and its open ancestors.
    std::size_t mostInScope = 0;
    // Set when the scan met "<!" other than a comment or CDATA section.
    bool documentType = false;
  };
  // Whether the attribute name that ends before `end` (blanks before the
  // '=' passed over) is a namespace declaration: "xmlns" or "xmlns:...".
  static bool DeclarationBefore(std::string_view text, std::size_t start, std::size_t end) {
    while (end > start && IsXmlSpace(text[end - 1])) --end;
    // Scans back from the end of the name to a blank or quote; in <e a="1" xmlns:p="u"> the name
    // before the second '=' is "xmlns:p" and counts, while "xmlnsx" does not.
    std::size_t begin = end;
    while (begin > start && !IsXmlSpace(text[begin - 1]) && text[begin - 1] != '"' && text[begin - 1] != '\'') --begin;
    const std::string_view name = text.substr(begin, end - begin);
    return name.starts_with("xmlns") && (name.size() == 5 || name[5] == ':');
  }
  static Measure MeasureText(std::string_view text) {
    // One linear scan that does not check well-formedness; a malformed tag is counted loosely and
    // the real parse decides.
    Measure m;
    std::size_t at = 0;
    // Declarations of each open element (one entry an element: the depth),
    // and their sum.
    std::vector<std::size_t> declared;
    std::size_t inScope = 0;
    // An unterminated comment, CDATA section, processing instruction or tag moves to the end of
    // the text and ends the scan.
    auto skipPast = [&](std::string_view end) {
      const std::size_t found = text.find(end, at);
      at = found == std::string_view::npos ? text.size() : found + end.size();
    };
    while ((at = text.find('<', at)) != std::string_view::npos) {
      const std::string_view rest = text.substr(at);
      if (rest.starts_with("<!--")) {
        at += 4;
        skipPast("-->");
      } else if (rest.starts_with("<![CDATA[")) {
        at += 9;
        skipPast("]]>");
      } else if (rest.starts_with("<?")) {
        at += 2;
        skipPast("?>");
      } else if (rest.starts_with("<!")) {
        m.documentType = true;
        return m;
      } else if (rest.starts_with("</")) {
        // Pops the innermost open element's declarations; a stray end tag with nothing open is
        // passed over.
        if (!declared.empty()) {
          inScope -= declared.back();
          declared.pop_back();
        }
        at += 2;
        skipPast(">");
      } else {
        // A start tag runs to the first '>' outside quotes, so a '>' inside a quoted value does
        // not end it.
        std::size_t count = 0, declarations = 0;
        char quote = 0, last = 0;
        // Where the text after the last quoted value or '=' begins: an
        // attribute's name lies between it and its '='.
        std::size_t nameFrom = at + 1;
        for (++at; at < text.size(); ++at) {
          const char c = text[at];
          if (quote) {
            if (c == quote) {
              quote = 0;
              nameFrom = at + 1;
            }
          } else if (c == '"' || c == '\'') {
            quote = c;
          } else if (c == '=') {
            ++count;
            if (DeclarationBefore(text, nameFrom, at)) ++declarations;
            nameFrom = at + 1;  // each character is looked at once more at most
          } else if (c == '>') {
            break;
          }
          // Ends as the last character before '>', so a '/' there marks a self-closing tag; in <e
          // a="/"> it is the quote.
          last = c;
        }
        m.mostAttributes = std::max(m.mostAttributes, count);
        // An empty element ("<e/>") is as deep as one with content.
        m.deepest = std::max(m.deepest, declared.size() + 1);
        // A root declaring two prefixes and a child declaring one give the child 3 in scope.
        m.mostInScope = std::max(m.mostInScope, inScope + declarations);
        // A self-closing tag opens no scope and has no end tag to pop it.
        if (last != '/') {
          declared.push_back(declarations);
          inScope += declarations;
        }
      }
    }
    return m;
  }

  HRESULT m_errorCode = S_OK;
  std::string m_reason;

  // A well-formed document, namespaces included, without a document type
  // declaration; null otherwise.
  static xmlDocPtr Parse(const std::string& text) {
    // xmlCtxtReadMemory takes an int size, so longer text is refused, as is empty text.
    if (text.empty() || text.size() > 0x7FFFFFFF) return nullptr;
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return nullptr;
    // XML_PARSE_NONET forbids network fetches; NOERROR and NOWARNING stop libxml2 from printing;
    // the encoding is fixed to UTF-8 to match Utf8.
    xmlDocPtr doc = xmlCtxtReadMemory(ctxt, text.data(), static_cast<int>(text.size()), nullptr, "UTF-8",
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // Read before the context is freed; both well-formedness flags, no internal or external
    // subset, and a root element are needed.
    const bool good = doc && ctxt->wellFormed && ctxt->nsWellFormed && !doc->intSubset && !doc->extSubset &&
                      xmlDocGetRootElement(doc);
    xmlFreeParserCtxt(ctxt);
    if (!good) {
      xmlFreeDoc(doc);
      return nullptr;
    }
    // Blank text goes before any wrapper exists, so freeing those nodes cannot strand one.
    DropBlankText(xmlDocGetRootElement(doc));
    return doc;
  }
};

// ---- The namespace manager ------------------------------------------------------------

HRESULT CopyOut(std::u16string_view text, WCHAR* buffer, int* length) {
  // *length is in WCHARs: on input the buffer's capacity including the terminator, on output the
  // text length without it; for "abc" a capacity of 3 fails with E_XML_BUFFERTOOSMALL and sets 3,
  // a capacity of 4 copies the text and its terminator, and a null buffer only reports 3.
  if (!length) return E_POINTER;
  const auto n = static_cast<int>(text.size());
  if (!buffer) {
    *length = n;
    return S_OK;
  }
  const int capacity = *length;
  *length = n;
  if (capacity <= n) return E_XML_BUFFERTOOSMALL;
  std::memcpy(buffer, text.data(), text.size() * sizeof(WCHAR));
  buffer[n] = 0;
  return S_OK;
}

// Keeps one flat list of bindings with no nested contexts; redeclaring a prefix overwrites its URI
// in place and keeps its index.
class NamespaceManager final : public CountedObject<NamespaceManager, IMXNamespaceManager, IID_IMXNamespaceManager> {
 public:

  HRESULT declarePrefix(const WCHAR* prefix, const WCHAR* uri) override {
    return Guarded([&]() -> HRESULT {
      // The xml and xmlns prefixes are reserved; an empty prefix (the default namespace) and an
      // empty URI are accepted.
      if (!prefix || !uri) return E_INVALIDARG;
      const std::u16string p(prefix), u(uri);
      if (p == u"xml" || p == u"xmlns") return E_INVALIDARG;
      for (auto& b : m_bindings)
        if (b.prefix == p) {
          b.uri = u;
          return S_OK;
        }
      m_bindings.push_back({p, u});
      return S_OK;
    });
  }
  HRESULT getDeclaredPrefix(LONG index, WCHAR* prefix, int* length) override {
    // Indexes follow declaration order.
    if (index < 0 || static_cast<std::size_t>(index) >= m_bindings.size()) return E_FAIL;
    return CopyOut(m_bindings[static_cast<std::size_t>(index)].prefix, prefix, length);
  }
  // Gives the index-th prefix bound to `uri` in declaration order: with (a,u), (b,v), (c,u), index
  // 1 for u gives "c"; the XML namespace answers only "xml" at index 0.
  HRESULT getPrefix(const WCHAR* uri, LONG index, WCHAR* prefix, int* length) override {
    if (!uri || !uri[0]) return E_INVALIDARG;
    const std::u16string_view u(uri);
    if (u == u"http://www.w3.org/XML/1998/namespace") {
      if (index == 0) return CopyOut(u"xml", prefix, length);
      return E_FAIL;
    }
    LONG seen = 0;
    for (const auto& b : m_bindings)
      if (b.uri == u && seen++ == index) return CopyOut(b.prefix, prefix, length);
    return E_FAIL;
  }
  HRESULT getURI(const WCHAR* prefix, IXMLDOMNode* context, WCHAR* uri, int* length) override {
    return Guarded([&]() -> HRESULT {
      if (!prefix) return E_INVALIDARG;
      const std::u16string_view p(prefix);
      if (p == u"xml") return CopyOut(u"http://www.w3.org/XML/1998/namespace", uri, length);
      // With a context node the tree alone is searched and the manager's own bindings are ignored;
      // an empty prefix looks up the default namespace.
      if (context) {
        NodeRef* ref = RefOf(context);
        if (!ref) return E_INVALIDARG;
        xmlNodePtr n = ref->node;
        // Attributes and text resolve from their parent; a detached attribute has none and finds
        // nothing.
        if (n->type != XML_ELEMENT_NODE) n = n->parent;
        if (n && n->type == XML_ELEMENT_NODE) {
          const std::string p8 = Utf16ToUtf8(p);
          if (xmlNsPtr ns = xmlSearchNs(ref->state->Doc(), n, p8.empty() ? nullptr : Xml(p8)))
            return CopyOut(Utf8ToUtf16(Chars(ns->href)), uri, length);
        }
      } else {
        for (const auto& b : m_bindings)
          if (b.prefix == p) return CopyOut(b.uri, uri, length);
      }
      if (!length) return E_POINTER;
      // An unresolved prefix gives S_FALSE with an empty string, written only when the buffer has
      // room.
      if (uri && *length > 0) uri[0] = 0;
      *length = 0;
      return S_FALSE;
    });
  }

 private:
  struct Binding {
    std::u16string prefix, uri;
  };
  // In declaration order; getDeclaredPrefix and getPrefix depend on that order.
  std::vector<Binding> m_bindings;
};

}  // namespace

// The Document adds its own state reference, so after the creator's one is released the document
// is the sole holder; QueryInterface gives the caller a reference and the final Release drops the
// construction one, so a failed query deletes the document.
HRESULT CreateXmlDocument(REFIID iid, void** object) {
  InitLibxml();
  DocState* state = NewDocState(xmlNewDoc(BAD_CAST "1.0"));
  if (!state) return E_OUTOFMEMORY;
  auto* doc = new (std::nothrow) Document(state);
  state->Release();  // the document holds its own reference
  if (!doc) return E_OUTOFMEMORY;
  const HRESULT hr = doc->QueryInterface(iid, object);
  doc->Release();
  return hr;
}

// The manager starts empty; as with the document, a failed QueryInterface leaves no object behind.
HRESULT CreateNamespaceManager(REFIID iid, void** object) {
  auto* manager = new (std::nothrow) NamespaceManager;
  if (!manager) return E_OUTOFMEMORY;
  const HRESULT hr = manager->QueryInterface(iid, object);
  manager->Release();
  return hr;
}

}  // namespace platform
