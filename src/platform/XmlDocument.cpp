/*
 * Wraps a libxml2 tree in a shared_ptr whose deleter is xmlFreeDoc, and hands that pointer to
 * every element made from it. The tree is therefore freed only when the document and all its
 * elements are gone. Elements walk the raw node links directly and copy names, attributes and text
 * out as std::string.
 */
#include "platform/XmlDocument.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>

namespace qn {

std::optional<XmlDocument> XmlDocument::parse(std::string_view text, std::size_t maxBytes) {
  // The INT_MAX test is needed because xmlReadMemory takes the length as an int.
  if (text.empty() || text.size() > maxBytes || text.size() > INT_MAX) return std::nullopt;
  // No XML_PARSE_NOENT (entities stay unexpanded), no DTD loading, no network.
  int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  xmlDocPtr doc =
      xmlReadMemory(text.data(), static_cast<int>(text.size()), "reply.xml", nullptr, options);
  if (!doc) return std::nullopt;
  return XmlDocument(std::shared_ptr<_xmlDoc>(doc, xmlFreeDoc));
}

std::optional<XmlElement> XmlDocument::root() const {
  xmlNodePtr node = xmlDocGetRootElement(doc_.get());
  if (!node) return std::nullopt;
  return XmlElement(doc_, node);
}

std::string XmlElement::name() const {
  return reinterpret_cast<const char*>(node_->name);
}

std::optional<std::string> XmlElement::attribute(std::string_view name) const {
  std::string n(name);
  // xmlGetProp returns a fresh copy that must be released with xmlFree, so it is copied into a
  // string before being freed.
  xmlChar* value = xmlGetProp(node_, reinterpret_cast<const xmlChar*>(n.c_str()));
  if (!value) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return out;
}

std::vector<XmlElement> XmlElement::children(std::string_view name) const {
  std::vector<XmlElement> out;
  for (xmlNodePtr c = node_->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    // An empty name matches every child element.
    if (name.empty() || name == reinterpret_cast<const char*>(c->name))
      out.push_back(XmlElement(doc_, c));
  }
  return out;
}

std::optional<XmlElement> XmlElement::child(std::string_view name) const {
  for (xmlNodePtr c = node_->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(c->name))
      return XmlElement(doc_, c);
  return std::nullopt;
}

namespace {
// Text and CDATA below `node`. Entity references are left out: they are never expanded, so
// a reply cannot pull in files or multiply itself.
void appendText(xmlNodePtr node, std::string& out, int depth) {
  // Text nested more than 256 elements deep is left out, which bounds the recursion on deeply
  // nested input.
  if (depth > 256) return;
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      if (c->content) out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE) {
      appendText(c, out, depth + 1);
    }
  }
}
}  // namespace

std::string XmlElement::text() const {
  std::string out;
  appendText(node_, out, 0);
  return out;
}

}  // namespace qn
