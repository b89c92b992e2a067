/*
 * Parses XML text into a document and walks it by root, named children, attributes and text, with
 * entities decoded, and checks that hostile or malformed input is refused or defused.
 */
#include "platform/XmlDocument.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace qn {
namespace {

TEST(XmlDocument, ReadsElementsAttributesAndText) {
  auto doc = XmlDocument::parse(
      R"(<contacts><contact userID="u1"><name>Ann &amp; Bo</name><address>tel:+1</address>)"
      R"(<address>email:a@b.c</address></contact><contact userID="u2"/></contacts>)");
  ASSERT_TRUE(doc);
  auto root = doc->root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name(), "contacts");
  auto contacts = root->children("contact");
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0].attribute("userID"), "u1");
  EXPECT_EQ(contacts[0].attribute("missing"), std::nullopt);
  EXPECT_EQ(contacts[0].child("name")->text(), "Ann & Bo");
  EXPECT_EQ(contacts[0].children("address").size(), 2u);
  EXPECT_FALSE(contacts[1].child("name"));
}

TEST(XmlDocument, RefusesWhatIsNotSafeOrNotXml) {
  auto secretFile = std::filesystem::temp_directory_path() / "ombrel-xml-secret.txt";
  std::ofstream(secretFile) << "TOPSECRET";
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                               secretFile.string() + "\">]><r>&x;</r>";
  auto doc = XmlDocument::parse(external);
  // The parser may refuse the external entity outright; if it accepts the document, the file's
  // content must not reach the text.
  if (doc) {
    EXPECT_EQ(doc->root()->text().find("TOPSECRET"), std::string::npos);
  }

  // A classic expansion bomb: each entity is ten of the previous one.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE l [<!ENTITY a0 \"lol\">";
  // Each pass makes a(i) ten references to a(i-1), so a9 stands for 10^9 copies of a0, about three
  // billion bytes if fully expanded.
  for (int i = 1; i < 10; ++i) {
    std::string refs;
    for (int k = 0; k < 10; ++k) refs += "&a" + std::to_string(i - 1) + ";";
    laughs += "<!ENTITY a" + std::to_string(i) + " \"" + refs + "\">";
  }
  laughs += "]><l>&a9;</l>";
  auto bomb = XmlDocument::parse(laughs);
  if (bomb) {
    EXPECT_LT(bomb->root()->text().size(), 1'000'000u);
  }

  // Empty text, mismatched nesting and a four-byte document over a three-byte limit each yield no
  // document.
  EXPECT_FALSE(XmlDocument::parse(""));
  EXPECT_FALSE(XmlDocument::parse("<a><b></a>"));
  EXPECT_FALSE(XmlDocument::parse("<a/>", /*maxBytes=*/3));
  std::filesystem::remove(secretFile);
}

}  // namespace
}  // namespace qn
