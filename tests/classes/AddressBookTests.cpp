// The vCard folder: people with several values of each kind, stable record IDs, bounds.
#include <gtest/gtest.h>

#include <fstream>

#include "../support/TestEnvironment.h"
#include "Classes/Contact.h"
#include "Classes/ContactUtils.h"
#include "platform/addressbook/MemoryAddressBook.h"
#include "platform/addressbook/VCardAddressBook.h"
#include "platform/addressbook/VCardParser.h"

namespace qn {
namespace {

// The first card uses CRLF endings, a folded TEL line whose continuation begins with a space, an
// escaped comma in ORG, and a grouped item1. property. The second card uses bare LF and has only
// FN and a tel: URI. A line with no colon and a card with no END follow, and neither may produce a
// card.
const char* kCards =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:ann-1\r\nN:Lovelace;Ada;Augusta;;Countess\r\n"
    "FN:Ada Lovelace\r\nORG:Analytical\\, Engines;R&D\r\n"
    "TEL;TYPE=CELL:+44 20 7946 0000\r\nitem1.TEL;TYPE=HOME:020 7946\r\n 0001\r\n"
    "EMAIL;TYPE=INTERNET:Ada@Example.com\r\nEMAIL:ada.l@gmail.com\r\n"
    "X-SOCIALPROFILE;TYPE=twitter:http://twitter.com/ada\r\n"
    "X-SOCIALPROFILE;TYPE=Facebook;x-user=ada.fb:http://facebook.com/x\r\nEND:VCARD\r\n"
    "BEGIN:VCARD\nVERSION:4.0\nFN:Only Formatted\nTEL;VALUE=uri:tel:+1-415-555-0100\nEND:VCARD\n"
    "garbage line without colon\nBEGIN:VCARD\nN:Unfinished\n";

// Traced expectations: N is read as last;first;middle;prefix;suffix, and ORG keeps its first
// component, unescaped. The fold joins "020 7946" and "0001" with the leading space dropped. The
// social service is lowercased, and its user comes from x-user when given, otherwise from the end
// of the URL. A card without N takes FN as its first name.
TEST(AddressBook, VCardsWithSeveralValuesLoad) {
  auto cards = parseVCards(kCards);
  ASSERT_EQ(cards.size(), 2u);
  const Person& ada = cards[0].person;
  EXPECT_EQ(cards[0].uid, "ann-1");
  EXPECT_EQ(ada.firstName, "Ada");
  EXPECT_EQ(ada.middleName, "Augusta");
  EXPECT_EQ(ada.lastName, "Lovelace");
  EXPECT_EQ(ada.suffix, "Countess");
  EXPECT_EQ(ada.organization, "Analytical, Engines");
  EXPECT_EQ(ada.phones, (std::vector<std::string>{"+44 20 7946 0000", "020 79460001"}));
  EXPECT_EQ(ada.emails, (std::vector<std::string>{"Ada@Example.com", "ada.l@gmail.com"}));
  EXPECT_EQ(ada.socialProfiles, (std::vector<std::pair<std::string, std::string>>{
                                    {"twitter", "ada"}, {"facebook", "ada.fb"}}));
  EXPECT_EQ(cards[1].person.firstName, "Only Formatted");
  EXPECT_EQ(cards[1].person.phones, std::vector<std::string>{"+1-415-555-0100"});
}

// Only .vcf files are read, so notes.txt adds nobody. Each record ID must be positive and must
// survive reloading after another file is added.
TEST(AddressBook, RecordIDsAreStableAcrossLoadsAndContactsRefreshFromThem) {
  test::TestEnvironment env;
  auto folder = env.dir() / "Contacts";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "people.vcf") << kCards;
  std::ofstream(folder / "notes.txt") << "BEGIN:VCARD\nFN:Ignored\nEND:VCARD\n";
  auto book = std::make_shared<VCardAddressBook>(folder);
  auto people = book->people();
  ASSERT_EQ(people.size(), 2u);
  std::int32_t adaID = 0;
  for (auto& p : people) {
    EXPECT_GT(p.recordID, 0);
    if (p.firstName == "Ada") adaID = p.recordID;
  }
  // Another card file added later does not move Ada.
  std::ofstream(folder / "more.vcf") << "BEGIN:VCARD\nFN:Later\nEND:VCARD\n";
  VCardAddressBook again(folder);
  EXPECT_EQ(again.people().size(), 3u);
  ASSERT_TRUE(again.personWithRecordID(adaID));
  EXPECT_EQ(again.personWithRecordID(adaID)->firstName, "Ada");

  // Once the book is installed as the shared one, updateWithLocalChanges rebuilds the contact from
  // Ada's record: first, middle, last and suffix joined with spaces, the user ID left as it was,
  // and one tel: address for each phone.
  AddressBook::setShared(book);
  Contact c;
  c.userID = "u";
  c.localRecordID = adaID;
  ASSERT_TRUE(c.updateWithLocalChanges());
  EXPECT_EQ(c.name, "Ada Augusta Lovelace Countess");
  EXPECT_EQ(c.userID, "u");
  EXPECT_EQ(c.hasAddressesWithPrefix("tel:"), 2u);
  // An unknown record ID, and a book whose status is Denied, each make the refresh report failure.
  c.localRecordID = -1;
  EXPECT_FALSE(c.updateWithLocalChanges());
  auto denied = std::make_shared<MemoryAddressBook>();
  denied->setStatus(AddressBook::Denied);
  AddressBook::setShared(denied);
  c.localRecordID = adaID;
  EXPECT_FALSE(c.updateWithLocalChanges());
  // Clears the shared book so later tests do not read this folder.
  AddressBook::setShared(nullptr);
}

// maxCards stops after ten of the fifty cards. With default limits, a card's phones stop at
// maxValuesPerCard.
TEST(AddressBook, OversizedInputIsCutAtTheLimits) {
  std::string many;
  for (int i = 0; i < 50; ++i) many += "BEGIN:VCARD\nFN:P" + std::to_string(i) + "\nEND:VCARD\n";
  VCardLimits limits;
  limits.maxCards = 10;
  EXPECT_EQ(parseVCards(many, limits).size(), 10u);
  std::string phones = "BEGIN:VCARD\nFN:Busy\n";
  for (int i = 0; i < 500; ++i) phones += "TEL:" + std::to_string(i) + "\n";
  phones += "END:VCARD\n";
  EXPECT_EQ(parseVCards(phones)[0].person.phones.size(), VCardLimits{}.maxValuesPerCard);
}

}  // namespace
}  // namespace qn
