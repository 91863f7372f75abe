// The XML document object model of the platform stand-in: the subset of the
// MSXML 6 DOM and namespace manager that the driver calls, written from the
// public MSXML documentation and served by libxml2.
//
// The methods are those the driver and its tools call, in an order of our
// own: there is no binary compatibility with the platform's type library.
// Texts cross the interfaces as UTF-16 BSTRs; libxml2 keeps UTF-8 inside.
//
// Behaviour the driver relies on:
// - A loaded document drops whitespace-only text nodes (the platform's
//   default of preserveWhiteSpace false), and `text` of a node is the
//   concatenated text of its descendants with leading and trailing white
//   space removed. put_text makes one text node: the text is never parsed,
//   so "A & B <x>" stays whole.
// - A document type declaration is refused by loadXML, as MSXML 6 refuses
//   one by default; nothing outside the text is ever fetched.
// - createNode(NODE_ELEMENT, "p:name", uri) reuses a declaration of p for
//   uri on the document element, else declares it on the new element.
//   createNode(NODE_ATTRIBUTE, "p:name", uri) is bound when set on an
//   element (setAttributeNode): to a declaration of p for uri in scope
//   there, else to a new one on that element. An attribute named "xmlns" or
//   "xmlns:p" set on an element becomes a namespace declaration of it.
// - getNamedItem compares the qualified name as written (prefix:local).
//   Namespace declarations are not among the attributes.
// - Every node a caller holds stays valid, in the tree or out of it, until
//   the last reference to any node of its document is released.
//
// NOTE: removing the document element while other elements still use the
// declarations it carries leaves those elements without them on output.
#pragma once

#include <cstddef>

#include "platform/ObjBase.h"

enum DOMNodeType {
  NODE_INVALID = 0,
  NODE_ELEMENT = 1,
  NODE_ATTRIBUTE = 2,
  NODE_TEXT = 3,
  NODE_CDATA_SECTION = 4,
  NODE_ENTITY_REFERENCE = 5,
  NODE_PROCESSING_INSTRUCTION = 7,
  NODE_COMMENT = 8,
  NODE_DOCUMENT = 9,
};

// MSXML's code for an output buffer that is too small.
#define E_XML_BUFFERTOOSMALL ((HRESULT)0xC00CE225L)

struct IXMLDOMNodeList;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMDocument;

struct IXMLDOMNode : IUnknown {
  // "#document", "#text", "#comment", or the qualified name.
  virtual HRESULT get_nodeName(BSTR* name) = 0;
  virtual HRESULT get_nodeType(DOMNodeType* type) = 0;
  // S_FALSE and null for a node outside any tree and for the document.
  virtual HRESULT get_parentNode(IXMLDOMNode** parent) = 0;
  // A live list: it follows later changes of the children.
  virtual HRESULT get_childNodes(IXMLDOMNodeList** children) = 0;
  virtual HRESULT get_firstChild(IXMLDOMNode** child) = 0;
  // Elements only; S_FALSE and null for other nodes.
  virtual HRESULT get_attributes(IXMLDOMNamedNodeMap** attributes) = 0;
  // Moves `child` (element, text, comment) of the same document to the end
  // of this node's children. E_INVALIDARG for a null child or a node of
  // another document, E_FAIL for an attribute, for this node or one of its
  // ancestors, and for a second document element.
  virtual HRESULT appendChild(IXMLDOMNode* child, IXMLDOMNode** appended) = 0;
  // E_INVALIDARG when `child` is not a child of this node.
  virtual HRESULT removeChild(IXMLDOMNode* child, IXMLDOMNode** removed) = 0;
  // S_FALSE with an empty text when there is none.
  virtual HRESULT get_text(BSTR* text) = 0;
  // Replaces the children (an element's, an attribute's) by one text node.
  virtual HRESULT put_text(BSTR text) = 0;
  // The node as XML text (a document with its declaration).
  virtual HRESULT get_xml(BSTR* xml) = 0;
  // Empty when the node is in no namespace.
  virtual HRESULT get_namespaceURI(BSTR* uri) = 0;
  virtual HRESULT get_prefix(BSTR* prefix) = 0;
  // The local part of the name; empty for text and the document.
  virtual HRESULT get_baseName(BSTR* name) = 0;

 protected:
  ~IXMLDOMNode() = default;
};

struct IXMLDOMNodeList : IUnknown {
  // S_FALSE and null outside the list.
  virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
  virtual HRESULT get_length(LONG* length) = 0;
  // The next node of the list's own cursor; S_FALSE and null at the end.
  virtual HRESULT nextNode(IXMLDOMNode** node) = 0;
  virtual HRESULT reset() = 0;

 protected:
  ~IXMLDOMNodeList() = default;
};

struct IXMLDOMNamedNodeMap : IUnknown {
  // S_FALSE and null when the element has no attribute of that name.
  virtual HRESULT getNamedItem(BSTR name, IXMLDOMNode** node) = 0;
  virtual HRESULT get_item(LONG index, IXMLDOMNode** node) = 0;
  virtual HRESULT get_length(LONG* length) = 0;

 protected:
  ~IXMLDOMNamedNodeMap() = default;
};

struct IXMLDOMAttribute : IXMLDOMNode {
  virtual HRESULT get_name(BSTR* name) = 0;
  // VT_BSTR.
  virtual HRESULT get_value(VARIANT* value) = 0;
  // VT_BSTR, or VT_I4 and VT_I2 written in decimal; DISP_E_TYPEMISMATCH
  // otherwise.
  virtual HRESULT put_value(VARIANT value) = 0;

 protected:
  ~IXMLDOMAttribute() = default;
};

struct IXMLDOMElement : IXMLDOMNode {
  virtual HRESULT get_tagName(BSTR* name) = 0;
  // Sets an attribute made by createNode and not set yet (E_FAIL for one
  // that belongs to an element); an attribute of the same name and
  // namespace is replaced and handed out in `replaced` (null when none).
  virtual HRESULT setAttributeNode(IXMLDOMAttribute* attribute, IXMLDOMAttribute** replaced) = 0;

 protected:
  ~IXMLDOMElement() = default;
};

// Why the last load of a document failed.
struct IXMLDOMParseError : IUnknown {
  // S_OK after a load that worked; XML_E_LIMIT for a text refused before
  // parsing (beyond kXmlMaxDocumentBytes, a document type declaration, an
  // element with more than kXmlMaxAttributes attributes or more than
  // kXmlMaxNamespacesInScope namespace declarations in scope, or elements
  // nested deeper than kXmlMaxDepth); E_FAIL for any other error.
  virtual HRESULT get_errorCode(LONG* code) = 0;
  // A sentence in English; empty after a load that worked.
  virtual HRESULT get_reason(BSTR* reason) = 0;

 protected:
  ~IXMLDOMParseError() = default;
};

// Limits of loadXML, far beyond any document the print system hands over,
// so that a hostile text is refused before the parser spends minutes on it
// (libxml2 checks an element's attributes against each other pairwise).
inline constexpr std::size_t kXmlMaxDocumentBytes = 8u << 20;  // of the text in UTF-8
inline constexpr std::size_t kXmlMaxAttributes = 256;           // on one element, declarations included
inline constexpr std::size_t kXmlMaxDepth = 256;                // levels of nested elements, the root's included
// Namespace declarations in scope of one element, its own and its
// ancestors' (libxml2 looks a prefix up through all of them).
inline constexpr std::size_t kXmlMaxNamespacesInScope = 256;
inline constexpr HRESULT XML_E_LIMIT = static_cast<HRESULT>(0xC00CE5FFu);

struct IXMLDOMDocument : IXMLDOMNode {
  // S_FALSE and null when the document has none.
  virtual HRESULT get_documentElement(IXMLDOMElement** element) = 0;
  // Type VT_I4 (or VT_I2) NODE_ELEMENT or NODE_ATTRIBUTE (E_INVALIDARG for
  // others); the name "prefix:local" or "local" (E_FAIL for a name that is
  // not a qualified name, a prefix without a namespace, or "xml"/"xmlns"
  // misused). The node is outside the tree until it is appended or set.
  virtual HRESULT createNode(VARIANT type, BSTR name, BSTR namespaceUri, IXMLDOMNode** node) = 0;
  // Replaces the document's content by the parsed text. On any error the
  // document is left empty and the result is S_FALSE with *success
  // VARIANT_FALSE. The text's own encoding declaration is not used.
  virtual HRESULT loadXML(BSTR xml, VARIANT_BOOL* success) = 0;
  // The error of the last loadXML (one reference for the caller).
  virtual HRESULT get_parseError(IXMLDOMParseError** error) = 0;

 protected:
  ~IXMLDOMDocument() = default;
};

// The document interface the print system hands out; nothing of it beyond
// IXMLDOMDocument is called.
struct IXMLDOMDocument2 : IXMLDOMDocument {
 protected:
  ~IXMLDOMDocument2() = default;
};

// Prefix bindings kept apart from any document. Buffer protocol of the
// three getters: `*length` holds the buffer's capacity in characters
// (terminator included) on input and the text's length (without it) on
// output; a null buffer asks for the length only; a buffer too small gives
// E_XML_BUFFERTOOSMALL with the length.
struct IMXNamespaceManager : IUnknown {
  // Binds the prefix ("" for the default namespace) in the manager; a later
  // declaration of the same prefix replaces the binding. E_INVALIDARG for a
  // null argument or the prefixes "xml" and "xmlns".
  virtual HRESULT declarePrefix(const WCHAR* prefix, const WCHAR* uri) = 0;
  // The index-th prefix declared (declaration order); E_FAIL outside.
  virtual HRESULT getDeclaredPrefix(LONG index, WCHAR* prefix, int* length) = 0;
  // The index-th prefix bound to `uri`, in declaration order; E_INVALIDARG
  // for a null or empty uri, E_FAIL when there is no such prefix.
  virtual HRESULT getPrefix(const WCHAR* uri, LONG index, WCHAR* prefix, int* length) = 0;
  // The URI of `prefix`: in scope at `context` (the document's own
  // declarations) when a node is given, else among the manager's bindings.
  // "xml" is always bound. S_FALSE with an empty text when the prefix is
  // not bound.
  virtual HRESULT getURI(const WCHAR* prefix, IXMLDOMNode* context, WCHAR* uri, int* length) = 0;

 protected:
  ~IMXNamespaceManager() = default;
};

inline constexpr CLSID CLSID_DOMDocument60 = {0x88d96a05, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
inline constexpr CLSID CLSID_MXNamespaceManager60 = {
    0x88d96a11, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
inline constexpr IID IID_IXMLDOMNode = {0x2933bf80, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMDocument = {0x2933bf81, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMNodeList = {0x2933bf82, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMNamedNodeMap = {
    0x2933bf83, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMAttribute = {0x2933bf85, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMElement = {0x2933bf86, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMDocument2 = {0x2933bf95, 0x7b36, 0x11d2, {0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60}};
inline constexpr IID IID_IXMLDOMParseError = {0x3efaa426, 0x272f, 0x11d2, {0x83, 0x6f, 0x00, 0x00, 0xf8, 0x7a, 0x77, 0x82}};
inline constexpr IID IID_IMXNamespaceManager = {
    0xc90352f6, 0x643c, 0x4fbc, {0xbb, 0x23, 0xe9, 0x96, 0xeb, 0x2d, 0x51, 0xfd}};
