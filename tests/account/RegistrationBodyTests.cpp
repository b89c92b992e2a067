// The registration body and the alert-tones body: what the server reads, field by field.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "Operations/RegisterContactOperation.h"
#include "Operations/UpdateAlertsOperation.h"

namespace qn {
namespace {

// Of these five addresses, the expected bodies keep email, tel, fb and twitter and leave out the
// flickr one.
Contact ownContact() {
  Contact c;
  c.name = "Ann Lee";
  c.addresses = std::vector<std::string>{"email:ann@example.com", "tel:+15551234", "fb:1234",
                                         "twitter:@ann", "flickr:annlee"};
  return c;
}

RegisterContactOperation::Device device(int privacy) {
  RegisterContactOperation::Device d;
  d.privacyLevel = privacy;
  d.version = "1.0";
  d.timeZoneHours = -3;
  d.locale = "en_US";
  d.os = "Linux";
  d.osVersion = "6.1.0";
  d.model = "x86_64";
  return d;
}

TEST(RegistrationBodyTest, FieldsInOrderByPrivacyLevelAndToken) {
  // The device fields always come in this order, after privacy and before token, fb and tw.
  const std::string head = "_cver=1.0&_tz=-3&_locale=en_US&_os=Linux&_osver=6.1.0&_model=x86_64&";
  // Values are percent-encoded: a space is %20, ':' is %3A, '@' is %40 and '+' is %2B.
  const std::string allowed =
      "name=Ann%20Lee&address=email%3Aann%40example.com&address=tel%3A%2B15551234&"
      "address=fb%3A1234&address=twitter%3A%40ann";
  struct Row {
    const char* name;
    int privacy;
    std::optional<Bytes> token;
    bool facebook;
    std::string expected;
  };
  auto with = [&](int privacy, const std::string& middle, const std::string& contact) {
    return "privacy=" + std::to_string(privacy) + "&" + head + middle + contact;
  };
  // The token bytes 0x0a 0xff become lowercase hex "0aff"; level 4 sends only the name, and fb=1
  // comes from social.facebook.
  std::vector<Row> rows = {
      {"level 1: the allowed addresses, never another service's profile", 1, std::nullopt, false,
       with(1, "fb=0&tw=0&", allowed)},
      {"level 3 with a token", 3, Bytes{0x0a, 0xff}, false,
       with(3, "token=0aff&fb=0&tw=0&", allowed)},
      {"level 4: the name alone", 4, std::nullopt, true, with(4, "fb=1&tw=0&", "name=Ann%20Lee")},
  };
  for (const auto& row : rows) {
    auto d = device(row.privacy);
    d.social.facebook = row.facebook;
    EXPECT_EQ(RegisterContactOperation::buildRegistrationBody(ownContact(), row.token, d),
              row.expected)
        << row.name;
  }
}

TEST(RegistrationBodyTest, TimeZoneIsTheWholeHoursOn1January2001) {
  // The value is copied because a later setenv may overwrite the string that getenv returned.
  const char* saved = std::getenv("TZ");
  std::string restore = saved ? saved : "";
  struct Row {
    const char* zone;
    int hours;
  };
  // Half-hour zones truncate toward zero; summer time counts only when it is in force on
  // 1 January (the southern hemisphere).
  for (auto [zone, hours] : std::vector<Row>{{"Asia/Kolkata", 5},
                                             {"America/St_Johns", -3},
                                             {"Europe/Berlin", 1},
                                             {"Australia/Sydney", 11},
                                             {"UTC", 0}}) {
    setenv("TZ", zone, 1);
    // tzset makes the C library read TZ again before the time zone is computed.
    tzset();
    // Kolkata (+5:30) gives 5 and St John's (−3:30) gives −3; Sydney gives 11 because its summer
    // time is in force in January.
    EXPECT_EQ(RegisterContactOperation::timeZoneHoursAt2001(), hours) << zone;
  }
  // Restore the original TZ, or unset it, so later tests see the zone they started with.
  if (saved)
    setenv("TZ", restore.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// Friends come in user-ID order; the default field "sid_" is left out when the index is 0 or −1,
// so the body then begins with "&".
TEST(AlertsBodyTest, DefaultToneAndFriendsTones) {
  struct Row {
    const char* name;
    int defaultIndex;
    std::map<std::string, int> tones;
    std::string expected;
  };
  std::vector<Row> rows = {
      {"default 3, a friend with tone 0 is left out",
       3,
       {{"100002", 0}, {"100003", 5}},
       "sid_=tone3.caf&sid_100003=tone5.caf"},
      {"no default: the body begins with &", 0, {{"100003", 5}}, "&sid_100003=tone5.caf"},
      {"a user ID cannot add a field",
       -1,
       {{"1&sid_9=tone1.caf", 2}},
       "&sid_1%26sid_9=tone1.caf=tone2.caf"},
      {"nothing chosen", 0, {}, ""},
  };
  for (const auto& row : rows)
    EXPECT_EQ(UpdateAlertsOperation::buildBody(row.defaultIndex, row.tones), row.expected)
        << row.name;
}

}  // namespace
}  // namespace qn
