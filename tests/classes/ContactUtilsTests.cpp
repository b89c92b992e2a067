// Address normalisation: the tables the server's matching depends on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../support/TestEnvironment.h"
#include "Classes/ContactUtils.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Config.h"

namespace qn {
namespace {

using namespace ContactUtils;

// Worked rows: a leading +, 00 or 011 marks an international number, whose digits are kept without
// the prefix. A leading trunk 0 is replaced by the prefix, and digits that already begin with the
// prefix are kept as they are. "0115 496 0000" shows that the 011 rule wins over the trunk zero,
// leaving 54960000. Letters are dropped, Arabic-Indic digits count as digits, and input with no
// digits gives an empty string.
TEST(ContactUtils, NormalizePhoneNumberTable) {
  struct Case {
    const char* prefix;
    const char* input;
    const char* expected;
  } cases[] = {
      {"1", "(415) 555-0100", "14155550100"},
      {"1", "+44 20 7946 0000", "442079460000"},
      {"1", "0044 20 7946 0000", "442079460000"},
      {"1", "011 44 20 7946 0000", "442079460000"},
      {"1", "020 7946 0000", "12079460000"},
      {"1", "1 415 555 0100", "14155550100"},
      {"44", "07700 900123", "447700900123"},
      {"44", "0123456789012", "123456789012"},  // twelve digits after the trunk zero
      {"44", "0115 496 0000", "54960000"},      // "011" read as an access code, as elsewhere
      {"", "415 555 0100", "4155550100"},
      {"1", "N/A", ""},  // no digits: no address at all
      {"1", "", ""},
      {"1", "1-800-FLOWERS", "1800"},                       // letters are dropped
      {"1", "\u0664\u0661\u0665 555 0100", "14155550100"},  // Arabic-Indic digits
  };
  for (auto& c : cases) EXPECT_EQ(normalizePhoneNumber(c.input, c.prefix), c.expected) << c.input;
}

TEST(ContactUtils, NormalizeEmailAddressTable) {
  EXPECT_EQ(normalizeEmailAddress("John.Smith+news@GMail.com"), "johnsmith@gmail.com");
  EXPECT_EQ(normalizeEmailAddress("John.Smith+news@Example.com"), "john.smith@example.com");
  EXPECT_EQ(normalizeEmailAddress("A.B@c@GMAIL.com"), "a.b@c@gmail.com");
  EXPECT_EQ(normalizeEmailAddress("ÉLODIE@EXAMPLE.FR"), "élodie@example.fr");
}

// The fallbacks traced here are the last name alone, then the trimmed organization, then the first
// trimmed email. Names are cut at 30 units. An emoji that would be split by the cut is dropped
// whole, leaving 29 a's, and a person with nothing gives no name.
TEST(ContactUtils, NamesAddressesAndEmoji) {
  Person p;
  p.lastName = "Smith";
  EXPECT_EQ(canonicalPersonName(p), "Smith");
  p = Person{};
  p.organization = "   Acme Ltd  ";
  EXPECT_EQ(canonicalPersonName(p), "Acme Ltd");
  p = Person{};
  p.emails = {" x@example.com"};
  EXPECT_EQ(canonicalPersonName(p), "x@example.com");
  p = Person{};
  p.firstName = std::string(40, 'a');
  EXPECT_EQ(canonicalPersonName(p), std::string(30, 'a'));
  p.firstName = std::string(29, 'a') + "\U0001F600" + "b";  // the emoji straddles unit 30
  EXPECT_EQ(canonicalPersonName(p), std::string(29, 'a'));
  EXPECT_FALSE(canonicalPersonName(Person{}));

  // The bad-name match ignores case ("MoM"). A tel: address needs at least eight digits. An email
  // needs exactly one @ with text on both sides and no control characters, though the domain may
  // lack a dot, and the twitter case shows that a tab is also rejected there.
  EXPECT_TRUE(isBadName("MoM"));
  EXPECT_FALSE(isBadName("m"));
  EXPECT_FALSE(isBadName("mum"));
  EXPECT_TRUE(isBadAddress("tel:1234567"));
  EXPECT_FALSE(isBadAddress("tel:12345678"));
  EXPECT_TRUE(isBadAddress("email:nobody"));
  for (const char* bad : {"email:bob@@example", "email:@example.org", "email:bob@", "email:a@b@c",
                          "email:bob\n@example.org", "email:bob@example.org\r",
                          "email:b\x01ob@example.org", "email:bob@ex\x7f.org", "twitter:@x\ty"})
    EXPECT_TRUE(isBadAddress(bad)) << bad;
  EXPECT_FALSE(isBadAddress("email:bob@example"));
  EXPECT_FALSE(isBadAddress("twitter:@x"));
  // One bad address is enough to make the list bad. By default filterAddresses strips the prefix,
  // and passing false keeps it.
  EXPECT_TRUE(hasBadAddresses({"twitter:@x", "email:nope"}));
  EXPECT_EQ(filterAddresses({"tel:1", "email:a", "tel:2"}, "tel:"),
            (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(filterAddresses({"tel:1", "email:a"}, "tel:", false),
            std::vector<std::string>{"tel:1"});

  // U+E001 is removed, while U+1F600 and U+F000 are kept.
  EXPECT_EQ(stripEmojisFromString("a\uE001b"), "ab");
  EXPECT_EQ(stripEmojisFromString("a\U0001F600\uF000"), "a\U0001F600\uF000");
}

// The region must match a line of the file in exact case. An unknown region gives "". A missing
// file gives no value, except for an empty region, which gives "" either way. regionOfLocale takes
// the territory after the language, skipping a script, before any "." or "@".
TEST(ContactUtils, DialingPrefixFromRegionAndFile) {
  test::TestEnvironment env;
  auto file = Config::shared().resourceDir() / "dialingcodes.txt";
  EXPECT_EQ(dialingPrefixForRegion("US", file), "1");
  EXPECT_EQ(dialingPrefixForRegion("GB", file), "44");
  EXPECT_EQ(dialingPrefixForRegion("", file), "");
  EXPECT_EQ(dialingPrefixForRegion("QQ", file), "");
  EXPECT_EQ(dialingPrefixForRegion("us", file), "") << "region codes match exactly";
  EXPECT_FALSE(dialingPrefixForRegion("US", env.dir() / "missing.txt"));
  EXPECT_EQ(dialingPrefixForRegion("", env.dir() / "missing.txt"), "")
      << "a locale without a region has no prefix, whether the file is there or not";
  EXPECT_EQ(regionOfLocale("en_GB.UTF-8"), "GB");
  EXPECT_EQ(regionOfLocale("sr_Latn_RS@latin"), "RS");
  EXPECT_EQ(regionOfLocale("C"), "");
  EXPECT_EQ(regionOfLocale("de"), "");
}

// Rows traced: LANG is used even when LC_MESSAGES is set, LC_TELEPHONE beats LANG, and LC_ALL
// beats both. The last row sets empty values and expects "" while LC_MESSAGES still holds en_US.
TEST(ContactUtils, TheRegionComesFromTheTelephoneLocaleNotTheLanguageOfMessages) {
  struct Row {
    const char *all, *telephone, *messages, *lang, *expected;
  };
  const Row rows[] = {{nullptr, nullptr, "en_US.UTF-8", "en_GB.UTF-8", "en_GB.UTF-8"},
                      {nullptr, "de_CH.UTF-8", "en_US", "en_GB", "de_CH.UTF-8"},
                      {"fr_FR", "de_CH", "en_US", "en_GB", "fr_FR"},
                      {"", "", "en_US", "", ""}};
  for (const Row& r : rows) {
    for (auto [var, value] : {std::pair{"LC_ALL", r.all},
                              {"LC_TELEPHONE", r.telephone},
                              {"LC_MESSAGES", r.messages},
                              {"LANG", r.lang}})
      value ? ::setenv(var, value, 1) : ::unsetenv(var);
    EXPECT_EQ(telephoneLocale(), r.expected);
  }
  // Leaves the process environment without these variables for later tests.
  for (auto var : {"LC_ALL", "LC_TELEPHONE", "LC_MESSAGES", "LANG"}) ::unsetenv(var);
}

// The international phone is normalized to 442079460000. "ext." has no digits and yields no
// address, and a profile with an empty service is dropped. Twitter users gain "@", and the email
// is lowercased.
TEST(ContactUtils, NewContactForPersonAndAccessRequest) {
  test::TestEnvironment env;
  Person p;
  p.recordID = 7;
  p.firstName = "Ann";
  p.phones = {"+44 20 7946 0000", "ext."};
  p.emails = {"Ann@Example.com"};
  p.socialProfiles = {{"twitter", "ann"}, {"", "x"}};
  Contact c = newContactForPerson(p);
  EXPECT_EQ(c.name, "Ann");
  EXPECT_EQ(c.localRecordID, 7);
  EXPECT_EQ(c.addresses, (std::vector<std::string>{"tel:442079460000", "email:ann@example.com",
                                                   "twitter:@ann"}));

  // The callback comes back asynchronously, so the loop is run until it fires, and the test
  // expects exactly one error report in this environment.
  int errors = ReportErrorOperation::errorCount();
  std::optional<bool> answer;
  requestAddressBookAccess([&](bool granted) { answer = granted; });
  EXPECT_TRUE(env.runUntil([&] { return answer.has_value(); }));
  EXPECT_EQ(ReportErrorOperation::errorCount(), errors + 1);
}

}  // namespace
}  // namespace qn
