// ombrel-peer keeps one standing per pair of users, as the service does, and each side sees
// its own on the wire: a message carries where its recipient stands towards the sender, the
// upload's reply where the sender stands towards the recipient. A recipient who blocked the
// sender takes nothing from them, and the sender is answered as by any recipient who takes no
// messages.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "PeerFixture.h"
#include "platform/http/HttpClient.h"

namespace qn::test {
namespace {

constexpr const char* kPassword = "pw";
// One frame of three bytes and the end byte: the smallest message the service takes.
const std::string kStream(
    "\x03"
    "abc\x00",
    5);

struct Listed {
  std::string sender;
  int trustLevel;
  auto operator<=>(const Listed&) const = default;
  friend void PrintTo(const Listed& l, std::ostream* os) { *os << l.sender << ":" << l.trustLevel; }
};

class PeerStandingTest : public PeerFixture {
 protected:
  void SetUp() override {
    PeerFixture::SetUp();
    for (const char* name : {"Ann", "Bob", "Cal"}) {
      const std::string id = peer().state().createAccount().userID;
      peer().state().setPassword(id, kPassword);
      peer().state().contacts().registerContact(
          id, fmt::format("name={}&address=email%3A{}%40x.org", name, name), 1'700'000'000'000);
      ids_[name] = id;
    }
  }

  const std::string& id(const std::string& name) { return ids_.at(name); }

  http::HttpResult as(const std::string& who, const std::string& method, const std::string& path,
                      std::optional<std::string> body = std::nullopt) {
    http::HttpRequest request;
    request.method = method;
    request.url = apiUrl(path);
    request.body = std::move(body);
    request.basicAuth = std::pair{id(who), std::string(kPassword)};
    return http::perform(std::move(request));
  }

  // "ptt/ChangeFriendStatus", as the client sends it.
  void rate(const std::string& who, const std::string& other, int level, bool isGroup = false) {
    const std::string target = isGroup ? other : id(other);
    auto r =
        as(who, "POST", "ptt/ChangeFriendStatus",
           fmt::format("friendID={}&trustLevel={}&isGroup={}", target, level, isGroup ? 1 : 0));
    ASSERT_EQ(r.status, 200) << r.body;
  }

  http::HttpResult send(const std::string& from, const std::string& toUserID) {
    return as(from, "PUT", fmt::format("ptt/SubmitMessage?name=x&userID={}&list=1", toUserID),
              kStream);
  }

  // The senders and trust levels of `who`'s messages, as the message list shows them now.
  std::vector<Listed> listed(const std::string& who) {
    auto r = as(who, "GET", "ptt/GetMessages?since=0&timeout=0");
    EXPECT_EQ(r.status, 200);
    std::vector<Listed> out;
    const std::regex message(
        R"re(<Message [^>]*trustLevel="(\d+)"[^>]*><sender userID="([^"]*)")re");
    for (std::sregex_iterator it(r.body.begin(), r.body.end(), message), end; it != end; ++it) {
      std::string senderID = (*it)[2];
      for (const auto& [name, userID] : ids_)
        if (userID == senderID) senderID = name;
      out.push_back({senderID, std::stoi((*it)[1])});
    }
    return out;
  }

 private:
  std::map<std::string, std::string> ids_;
};

TEST_F(PeerStandingTest, EachSideSeesItsOwnStandingTowardsTheOther) {
  struct Row {
    const char* name;
    std::optional<int> bobGivesAnn, annGivesBob;
    int messageCarries, replyCarries;
  };
  const Row rows[] = {
      {"neither rated the other: untrusted both ways", {}, {}, 1, 1},
      {"Bob made Ann a friend; Ann never rated Bob", 4, {}, 4, 1},
      {"Ann made Bob a friend; Bob trusts her partly", 2, 4, 2, 4},
      {"Bob took the friendship back", 1, 3, 1, 3},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.bobGivesAnn) rate("Bob", "Ann", *row.bobGivesAnn);
    if (row.annGivesBob) rate("Ann", "Bob", *row.annGivesBob);
    auto sent = send("Ann", id("Bob"));
    ASSERT_EQ(sent.status, 201) << sent.body;
    EXPECT_EQ(sent.headers["X-Quarnel-TrustLevel"], std::to_string(row.replyCarries));
    ASSERT_FALSE(listed("Bob").empty());
    EXPECT_EQ(listed("Bob").back(), (Listed{"Ann", row.messageCarries}));
    // Resolving Bob, Ann sees the standing her reply showed.
    auto resolved = as("Ann", "GET", "ptt/ResolveContact?name=Bob&address=email%3ABob%40x.org");
    EXPECT_EQ(resolved.headers["X-Quarnel-TrustLevel"], std::to_string(row.replyCarries));
  }
  // A message still waiting shows the standing its recipient gives now, not the one it was
  // sent under: a listing never undoes a change the recipient made.
  rate("Bob", "Ann", 4);
  for (const auto& m : listed("Bob")) EXPECT_EQ(m.trustLevel, 4) << m.sender;
}

TEST_F(PeerStandingTest, ABlockedSenderIsAnsweredAsByARecipientWhoTakesNoMessages) {
  rate("Bob", "Ann", 0);
  const auto before = listed("Bob");
  auto refused = send("Ann", id("Bob"));
  EXPECT_EQ(refused.status, 403) << "the client's 'privacy settings prevent them' answer";
  auto byAddress =
      as("Ann", "PUT", "ptt/SubmitMessage?name=Bob&address=email%3ABob%40x.org", kStream);
  EXPECT_EQ(byAddress.status, 403);
  EXPECT_EQ(as("Ann", "GET", "ptt/ResolveContact?name=Bob&userID=" + id("Bob")).status, 403);
  EXPECT_EQ(listed("Bob"), before) << "nothing reached Bob";

  // Only Ann is kept out, and only from Bob.
  EXPECT_EQ(send("Cal", id("Bob")).status, 201);
  EXPECT_EQ(send("Bob", id("Ann")).status, 201);
  EXPECT_EQ(listed("Ann"), (std::vector<Listed>{{"Bob", 1}}));

  rate("Bob", "Ann", 1);  // "Unblock This User"
  EXPECT_EQ(send("Ann", id("Bob")).status, 201);
  EXPECT_EQ(listed("Bob").back(), (Listed{"Ann", 1}));
}

TEST_F(PeerStandingTest, AGroupMessageSkipsMembersWhoBlockedItsSenderOrTheGroup) {
  peer::DirectoryGroup group;
  group.groupID = "*team";
  group.name = "Team";
  group.owner = id("Ann");
  group.isPublic = true;
  group.members = {id("Bob"), id("Cal")};
  peer().state().directory.addGroup(group);

  auto sent = send("Ann", "*team");
  ASSERT_EQ(sent.status, 201);
  EXPECT_EQ(sent.headers["X-Quarnel-TrustLevel"], "4") << "the owner's own group";
  EXPECT_EQ(listed("Bob"), (std::vector<Listed>{{"Ann", 4}}));
  EXPECT_EQ(listed("Cal"), (std::vector<Listed>{{"Ann", 4}}));

  rate("Bob", "Ann", 0);
  rate("Cal", "*team", 0, true);  // "Block This Group"
  ASSERT_EQ(send("Ann", "*team").status, 201) << "the group itself still takes it";
  EXPECT_EQ(listed("Bob").size(), 1u) << "Bob blocked its sender";
  // Cal's first copy now shows the group as blocked; no second one came.
  EXPECT_EQ(listed("Cal"), (std::vector<Listed>{{"Ann", 0}}));
  ASSERT_EQ(send("Bob", "*team").status, 201);
  EXPECT_EQ(listed("Ann").back(), (Listed{"Bob", 4}));
}

}  // namespace
}  // namespace qn::test
