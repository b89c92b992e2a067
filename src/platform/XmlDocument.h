#pragma once
// A read-only view of an XML document from the server: root, children by name, attributes
// and text. Parsed by libxml2 with network access, DTD loading and entity substitution off,
// and a size cap.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace qn {

class XmlElement {
 public:
  std::string name() const;
  std::optional<std::string> attribute(std::string_view name) const;
  // Child elements, all or those with `name`, in document order.
  std::vector<XmlElement> children(std::string_view name = {}) const;
  std::optional<XmlElement> child(std::string_view name) const;
  // The concatenated text inside the element.
  std::string text() const;

 private:
  friend class XmlDocument;
  XmlElement(std::shared_ptr<_xmlDoc> doc, _xmlNode* node) : doc_(std::move(doc)), node_(node) {}
  std::shared_ptr<_xmlDoc> doc_;  // keeps the document alive while elements are held
  _xmlNode* node_;
};

class XmlDocument {
 public:
  static constexpr std::size_t kDefaultMaxBytes = 8 << 20;
  // Nothing when `text` is empty, too large or not well-formed.
  static std::optional<XmlDocument> parse(std::string_view text,
                                          std::size_t maxBytes = kDefaultMaxBytes);
  std::optional<XmlElement> root() const;

 private:
  explicit XmlDocument(std::shared_ptr<_xmlDoc> doc) : doc_(std::move(doc)) {}
  std::shared_ptr<_xmlDoc> doc_;
};

}  // namespace qn
