// The XML reader on outside bytes: size cap, no entity expansion, no external loading.
#include <gtest/gtest.h>

#include "platform/XmlDocument.h"

namespace qn {
namespace {

TEST(XmlDocumentTest, ReadsElementsAttributesAndText) {
  auto doc = XmlDocument::parse(
      "<LoginResult salt=\"s\"><account userID=\"7\">hi</account><x/></LoginResult>");
  ASSERT_TRUE(doc);
  auto root = doc->root();
  EXPECT_EQ(root->attribute("salt"), "s");
  EXPECT_EQ(root->child("account")->attribute("userID"), "7");
  EXPECT_EQ(root->child("account")->text(), "hi");
  EXPECT_EQ(root->children().size(), 2u);
  // A missing attribute yields a value that tests false, not an empty string.
  EXPECT_FALSE(root->attribute("missing"));
}

// The second argument caps the input size: "<a>" plus 100 x's plus "</a>" is 107 bytes, which is
// over a cap of 50, so parsing fails.
TEST(XmlDocumentTest, RefusesOversizedAndMalformedInput) {
  EXPECT_FALSE(XmlDocument::parse("<a>" + std::string(100, 'x') + "</a>", 50));
  // The closing tag does not match the open `b`, and empty input has no root, so both are refused.
  EXPECT_FALSE(XmlDocument::parse("<a><b></a>"));
  EXPECT_FALSE(XmlDocument::parse(""));
}

// Each entity repeats the one before it ten times, starting from ten characters, so fully
// expanding `g` would give 10^7 characters. Either parsing is refused, or the text stays under
// 1000 characters.
TEST(XmlDocumentTest, DoesNotExpandEntitiesOrReadFiles) {
  // A nested-entity bomb and an external entity naming a local file.
  std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\"><!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\"><!ENTITY g "
      "\"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
      "<r>&g;</r>";
  if (auto doc = XmlDocument::parse(bomb)) {
    EXPECT_LT(doc->root()->text().size(), 1000u);
  }
  std::string external =
      "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><r>&x;</r>";
  // The searched text could only appear if the named file had been read in, so its absence shows
  // the external entity was not loaded.
  if (auto doc = XmlDocument::parse(external)) {
    EXPECT_EQ(doc->root()->text().find("root:"), std::string::npos);
  }
}

}  // namespace
}  // namespace qn
