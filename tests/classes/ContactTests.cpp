// The four forms of a contact, and its query and equality rules.
#include <gtest/gtest.h>

#include "../support/TestEnvironment.h"
#include "Classes/Contact.h"
#include "Classes/ContactResolution.h"
#include "platform/UserDefaults.h"
#include "platform/XmlDocument.h"

namespace qn {
namespace {

// Covers a non-ASCII letter, quotes, an apostrophe and an ampersand in the name, three kinds of
// address, a non-zero record ID and the group flag.
Contact sample() {
  Contact c;
  c.userID = "u1";
  c.name = "Zoë \"Z\" O'Neil & co";
  c.addresses = std::vector<std::string>{"tel:14155550100", "email:z@example.com", "twitter:@zz"};
  c.localRecordID = 42;
  c.isGroup = true;
  return c;
}

// The five fields every form is expected to carry through unchanged.
void expectSame(const Contact& a, const Contact& b) {
  EXPECT_EQ(a.userID, b.userID);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.addresses, b.addresses);
  EXPECT_EQ(a.localRecordID, b.localRecordID);
  EXPECT_EQ(a.isGroup, b.isGroup);
}

// The archive keeps the difference between an absent address list and an empty one. An older blob
// with neither isGroup nor addresses reads as a non-group with no list, and bytes that do not
// parse give no contact.
TEST(Contact, ArchiveRoundTripsKeepingGroupsAndOldBlobsReadAsUsers) {
  expectSame(*Contact::fromArchive(sample().toArchive()), sample());
  Contact sparse;  // absent strings and list stay absent; an empty list stays empty
  expectSame(*Contact::fromArchive(sparse.toArchive()), sparse);
  sparse.addresses.emplace();
  EXPECT_TRUE(Contact::fromArchive(sparse.toArchive())->addresses.has_value());

  std::string old = R"({"userID":"g","name":"Team","localRecordID":3})";
  auto read = Contact::fromArchive(Bytes(old.begin(), old.end()));
  ASSERT_TRUE(read);
  EXPECT_FALSE(read->isGroup);
  EXPECT_FALSE(read->addresses);
  EXPECT_FALSE(Contact::fromArchive(Bytes{0xff, 0x00, 0x12}));
}

// Fields are stored under keys built from the prefix. Saving without a user ID removes
// "<prefix>_userid", so no stale ID remains. A prefix never written reads back as record 0 with no
// name.
TEST(Contact, PrefsRoundTripAndAMissingUserIDRemovesItsKey) {
  test::TestEnvironment env;
  sample().setPrefsForPrefix("quarnel_recipient");
  expectSame(Contact::initWithPrefsPrefix("quarnel_recipient"), sample());
  Contact noID = sample();
  noID.userID.reset();
  noID.addresses.reset();
  noID.setPrefsForPrefix("quarnel_recipient");
  EXPECT_FALSE(UserDefaults::standard().objectForKey("quarnel_recipient_userid"));
  expectSame(Contact::initWithPrefsPrefix("quarnel_recipient"), noID);
  Contact none = Contact::initWithPrefsPrefix("never_written");
  EXPECT_EQ(none.localRecordID, 0);
  EXPECT_FALSE(none.name);
}

// Traced rules: attribute entities are decoded, and an empty address element is dropped. Only the
// exact text "true" sets isGroup. Elements of any other name are skipped, which leaves 3. The XML
// form sets localRecordID to -1. A missing trust level gives -1 and an unparsable one gives 0,
// while lastCheckin "1999" becomes 1.0 second and an absent one 0.0.
TEST(Contact, XmlFormReadsGroupsAddressesAndResolutionFields) {
  auto doc = XmlDocument::parse(
      R"(<list><ContactResolution userID="u&amp;1" name="A" isGroup="true" lastCheckin="1999" senderTrustLevel="4">)"
      R"(<address>tel:1</address><address></address></ContactResolution>)"
      R"(<ContactResolution name="B" isGroup="TRUE"/><Other/><ContactResolution isGroup="yes" senderTrustLevel="x"/></list>)");
  ASSERT_TRUE(doc);
  auto list = ContactResolution::listFromXML(*doc->root());
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].userID, "u&1");
  EXPECT_TRUE(list[0].isGroup);
  EXPECT_EQ(list[0].addresses, std::vector<std::string>{"tel:1"});
  EXPECT_EQ(list[0].localRecordID, -1);
  EXPECT_EQ(list[0].senderTrustLevel, 4);
  EXPECT_EQ(list[0].lastCheckin->secondsSince1970, 1.0);
  EXPECT_FALSE(list[1].isGroup);
  EXPECT_FALSE(list[1].addresses);
  EXPECT_EQ(list[1].senderTrustLevel, -1);
  EXPECT_EQ(list[1].lastCheckin->secondsSince1970, 0.0);
  EXPECT_FALSE(list[2].isGroup);
  EXPECT_EQ(list[2].senderTrustLevel, 0);

  // The query form is the fourth: every value escaped.
  EXPECT_EQ(list[0].queryString(), "name=A&userID=u%261&address=tel%3A1");
}

// The prefix form lists only addresses matching the given prefixes, in stored order, so the
// twitter address is left out, and it has no userID field. UTF-8 bytes are percent-encoded one by
// one, so ë becomes %C3%AB, and spaces, quotes, apostrophes and @ are all escaped too. An empty
// user ID is left out of the plain query form.
TEST(Contact, QueryFormsAndEquality) {
  Contact c = sample();
  c.addresses->push_back("email:a&b@example.com");
  EXPECT_EQ(c.queryStringForPrefixes({"tel:", "email:"}),
            "name=Zo%C3%AB%20%22Z%22%20O%27Neil%20%26%20co&address=tel%3A14155550100"
            "&address=email%3Az%40example.com&address=email%3Aa%26b%40example.com");
  EXPECT_EQ(c.queryStringForPrefixes({}), "name=Zo%C3%AB%20%22Z%22%20O%27Neil%20%26%20co");
  c.userID = "";
  EXPECT_EQ(c.queryString().find("userID"), std::string::npos);
  EXPECT_EQ(c.hasAddressesWithPrefix("email:"), 2u);

  // Equality covers the group flag, and a contact with no address list is not equal even to
  // itself. The description must not contain addresses.
  EXPECT_TRUE(sample().isEqualToContact(sample()));
  Contact listless = sample();
  listless.addresses.reset();
  EXPECT_FALSE(listless.isEqualToContact(listless));
  Contact other = sample();
  other.isGroup = false;
  EXPECT_FALSE(sample().isEqualToContact(other));
  EXPECT_EQ(sample().description().find("tel:"), std::string::npos) << "addresses stay out of logs";
}

}  // namespace
}  // namespace qn
