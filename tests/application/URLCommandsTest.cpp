// The app's own links ("ombrel://HOST/PATH"): how they are read, which the dispatcher takes
// before and after the launch, that "No" on any question changes nothing, what "Yes" does,
// and that no log line carries a link's password.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/AccountRefusal.h"
#include "Classes/CommandURL.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "LaunchFixture.h"
#include "platform/Keychain.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn {
namespace {

using test::LaunchFixture;

TEST(CommandURLParse, PartsAreDecodedAndBounded) {
  struct Case {
    std::string url;
    bool parsed;
    std::string host, argument, query;
    std::optional<std::string> user, password;
  };
  const Case cases[] = {
      {"ombrel://invite/abc", true, "invite", "abc", "", {}, {}},
      {"ombrel://invite", true, "invite", "", "", {}, {}},
      {"ombrel://invite/", true, "invite", "", "", {}, {}},
      {"ombrel://contact/%C3%85sa%20Berg", true, "contact", "\xC3\x85sa Berg", "", {}, {}},
      {"ombrel://ann%40x:p%3Aw@login", true, "login", "", "", "ann@x", "p:w"},
      {"ombrel://settings?a=1&b=2", true, "settings", "", "a=1&b=2", {}, {}},
      {"ombrel://contact/a%00b", false, "", "", "", {}, {}},
      {"ombrel://contact/a%0Ab", false, "", "", "", {}, {}},
      {"ombrel://contact/" + std::string(kMaxCommandURLBytes, 'a'), false, "", "", "", {}, {}},
      {"no url at all", false, "", "", "", {}, {}},
      {"", false, "", "", "", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url.substr(0, 60));
    auto parts = parseCommandURL(c.url);
    ASSERT_EQ(parts.has_value(), c.parsed);
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, "ombrel");
    EXPECT_EQ(parts->host, c.host);
    EXPECT_EQ(parts->pathArgument(), c.argument);
    EXPECT_EQ(parts->query, c.query);
    EXPECT_EQ(parts->user, c.user);
    EXPECT_EQ(parts->password, c.password);
  }
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(parseQuery("a=1&&b=x+y%26z&=skip&c"), (Pairs{{"a", "1"}, {"b", "x y&z"}, {"c", ""}}));
  EXPECT_EQ(parseQuery("a=%0A"), Pairs{}) << "control bytes are refused";
}

class URLCommands : public LaunchFixture {
 protected:
  URLCommands() {
    MainAppDelegate::shared().setExitHandler([this](int status) { exits.push_back(status); });
    MainAppDelegate::ResolutionHooks hooks;
    hooks.resolveContact = [this](const Contact& c) { resolved.push_back(c); };
    hooks.checkOnlineAndRegistered = [] { return true; };
    MainAppDelegate::shared().setResolutionHooks(hooks);
    auto& d = UserDefaults::standard();
    d.setString("quarnel_username", "100001");
    d.setString("quarnel_password", "old-pw");
    for (const char* key :
         {"quarnel_fetch_msg_last_timestamp", "quarnel_fetch_msg_initial_timestamp",
          "quarnel_fetch_contacts_timestamp", "quarnel_register_contact_uri",
          "quarnel_selected_conversation", "quarnel_last_update_settings",
          "quarnel_completed_setup", "quarnel_notice_terms2", "quarnel_sender_name"})
      d.setString(key, "set");
    NetworkClient::storeUsername("100001", "old-pw");
  }
  ~URLCommands() override {
    MainAppDelegate::shared().setResolutionHooks({});
    MainAppDelegate::shared().setExitHandler([](int s) { std::exit(s); });
    delegate().initialized = false;
    delegate().inviteCode.reset();
  }
  static Dictionary defaultsNow() {
    Dictionary now;
    UserDefaults::standard().update([&now](Dictionary& values) { now = values; });
    return now;
  }
  static std::optional<std::string> keychain(std::string_view account) {
    return Keychain::shared().find(kAccountKeychainService, account).value;
  }
  std::vector<int> exits;
  std::vector<Contact> resolved;
};

struct Row {
  const char* url;
  bool taken;
  const char* question;  // asked after the launch; "" for none
};

const Row kRows[] = {
    {"ombrel://ann:new-pw@login", true, "You are about to reset your account. This will"},
    {"ombrel://login", false, ""},
    {"ombrel://ann@login", false, ""},
    {"ombrel://ann:@login", false, ""},
    {"ombrel://resetuser", true, "You are about to reset your account. This means"},
    {"ombrel://invite/abc", true, "Accept this invitation?"},
    {"ombrel://invite/a_b", true, "Confirm your address with this validation link?"},
    {"ombrel://invite", false, ""},
    {"ombrel://invite/", false, ""},
    {"ombrel://invite/a%26fbreqid=1", false, ""},
    {"ombrel://contact/%C3%85sa%20Berg", true, "Send your next messages to \xC3\x85sa Berg?"},
    {"ombrel://join/ann@x.org", true, "Send your next messages to ann@x.org?"},
    {"ombrel://join", false, ""},
    {"ombrel://reset", true, "Reset timestamps?"},
    {"ombrel://resetdemo", true, "Reset for demo?"},
    {"ombrel://restore", true, "Restore database?"},
    {"ombrel://ads", false, ""},
    {"ombrel://settings?privacy=2", true, "A link asks to change your account settings (privacy)"},
    {"ombrel://settings", false, ""},
    {"ombrel://settings?a%3Db=1", false, ""},
    {"ombrel://unknown/x", false, ""},
    {"https://invite/abc", false, ""},
};

TEST_F(URLCommands, BeforeTheLaunchNothingIsTakenAndNoOnAnyQuestionChangesNothing) {
  const Dictionary before = defaultsNow();
  for (const Row& row : kRows) {
    SCOPED_TRACE(row.url);
    delegate().initialized = false;
    EXPECT_FALSE(delegate().handleOpenURL(row.url)) << "ignored until the launch has finished";
    EXPECT_TRUE(env.alerts().open().empty());
    EXPECT_FALSE(delegate().inviteCode);

    delegate().initialized = true;
    EXPECT_EQ(delegate().handleOpenURL(row.url), row.taken);
    const std::string question = row.question;
    if (question.empty()) {
      EXPECT_TRUE(env.alerts().open().empty());
    } else {
      ASSERT_EQ(env.alerts().open().size(), 1u);
      EXPECT_EQ(env.alerts().open().front().message.rfind(question, 0), 0u)
          << env.alerts().open().front().message;
      EXPECT_EQ(env.alerts().open().front().buttons, (std::vector<std::string>{"No", "Yes"}));
      ASSERT_TRUE(env.alerts().answer(0));
    }
    env.loop().runPending();
    EXPECT_EQ(defaultsNow(), before);
    EXPECT_EQ(keychain("quarnel_username__"), "100001");
    EXPECT_EQ(keychain("100001"), "old-pw");
    EXPECT_TRUE(exits.empty());
    EXPECT_TRUE(resolved.empty());
  }
  delegate().loginNewAccount();  // the answered "No" left no account to switch to
  EXPECT_EQ(keychain("quarnel_username__"), "100001");
}

TEST_F(URLCommands, AtLaunchAnInvitationWaitsAndAdsAreForced) {
  delegate().initialized = false;
  EXPECT_TRUE(delegate().openURL("ombrel://invite/abc"));
  EXPECT_EQ(delegate().inviteCode, "abc");
  EXPECT_TRUE(env.alerts().open().empty());
  EXPECT_TRUE(delegate().openURL("ombrel://ads/2"));
  EXPECT_EQ(UserDefaults::standard().integerForKey("debug_force_ads"), 2);
  EXPECT_TRUE(delegate().openURL("ombrel://ads/x"));
  EXPECT_EQ(UserDefaults::standard().integerForKey("debug_force_ads"), 0);
}

TEST_F(URLCommands, YesCarriesOutEachCommand) {
  delegate().initialized = true;
  auto& d = UserDefaults::standard();
  auto yes = [&](const char* url) {
    ASSERT_TRUE(delegate().handleOpenURL(url)) << url;
    ASSERT_TRUE(env.alerts().answer(1)) << url;
    env.loop().runPending();
  };

  yes("ombrel://reset");
  for (const char* key : {"quarnel_fetch_msg_last_timestamp", "quarnel_register_contact_uri",
                          "quarnel_last_update_settings", "quarnel_completed_setup"})
    EXPECT_FALSE(d.objectForKey(key)) << key;
  EXPECT_EQ(d.stringForKey("quarnel_notice_terms2"), "set");

  yes("ombrel://resetdemo");
  EXPECT_FALSE(d.objectForKey("quarnel_notice_terms2"));
  EXPECT_FALSE(d.objectForKey("quarnel_sender_name"));
  EXPECT_EQ(d.integerForKey("kStarnudgeLaunchCount"), 100);
  EXPECT_EQ(d.doubleForKey("kStarnudgeLaunchDate"), 1.0);

  yes("ombrel://contact/%C3%85sa%20Berg");
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved[0].name, "\xC3\x85sa Berg");
  EXPECT_EQ(resolved[0].addresses, std::vector<std::string>{"\xC3\x85sa Berg"});

  yes("ombrel://ann:new-pw@login");
  EXPECT_EQ(keychain("quarnel_username__"), "ann");
  EXPECT_EQ(keychain("ann"), "new-pw");
  EXPECT_EQ(d.stringForKey("quarnel_username"), "ann");

  yes("ombrel://resetuser");
  EXPECT_EQ(exits, std::vector<int>{0});
  EXPECT_FALSE(keychain("quarnel_username__"));
  EXPECT_FALSE(keychain("ann"));
  for (const char* key :
       {"quarnel_username", "quarnel_password", "quarnel_fetch_msg_initial_timestamp",
        "quarnel_fetch_contacts_timestamp"})
    EXPECT_FALSE(d.objectForKey(key)) << key;

  yes("ombrel://restore");  // no copy to restore: said so, and the process goes on
  EXPECT_EQ(env.alerts().open().front().message, "No backup file exists to restore.");
  EXPECT_EQ(exits.size(), 1u);
}

TEST_F(URLCommands, TheLoginQuestionNamesTheAccountItSwitchesTo) {
  delegate().initialized = true;
  ASSERT_TRUE(delegate().handleOpenURL("ombrel://ann%40x.org:pw@login"));
  ASSERT_EQ(env.alerts().open().size(), 1u);
  const std::string& question = env.alerts().open().front().message;
  EXPECT_TRUE(question.ends_with("\n\nYou will use the account ann@x.org.")) << question;
  env.alerts().answer(0);
}

TEST_F(URLCommands, NoLogLineCarriesTheLinksSecrets) {
  std::vector<std::string> lines;
  setLogSink([&lines](std::string_view line) { lines.emplace_back(line); });
  delegate().initialized = true;
  delegate().handleOpenURL("ombrel://ann:s3cr3t-pw@login");
  env.alerts().answer(1);
  delegate().handleOpenURL("ombrel://settings?token=s3cr3t-pw");
  env.alerts().answer(0);
  delegate().handleOpenURL("ombrel://contact/s3cr3t-pw%40x.org");
  env.alerts().answer(1);
  env.loop().runPending();
  setLogSink(nullptr);
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
}

// A refusal that lasts replaces nothing by itself: the desktop asks first, opening on Cancel;
// Cancel keeps the account and asks again only once the refusal has lasted again; the command
// line never asks and keeps it.
class RefusedAccount : public LaunchFixture {
 protected:
  RefusedAccount() : LaunchFixture(/*virtualTime=*/true) {
    AccountRefusal::reset();
    NetworkClient::storeUsername("100001", "old-pw");
    // What the launch's observer does.
    observers.add(std::string(kAccountRefusedNotification), [](const Notification& n) {
      if (auto* name = n.objectAs<std::string>()) delegate().accountRefused(*name);
    });
  }
  ~RefusedAccount() override {
    delegate().setAsksForNewAccount(true);
    AccountRefusal::reset();
  }
  // Refused at every check for ten minutes, as requests would be.
  void refusedForTenMinutes() {
    for (int check = 0; check < AccountRefusal::kChecks; ++check) {
      if (check > 0) env.clock()->advance(AccountRefusal::kSpan / (AccountRefusal::kChecks - 1));
      AccountRefusal::refused("100001");
    }
    env.loop().runPending();
  }
  static std::optional<std::string> password() {
    return Keychain::shared().find(kAccountKeychainService, "100001").value;
  }
  ObserverSet observers;
};

TEST_F(RefusedAccount, ANewAccountIsMadeOnlyWhenTheUserSaysSo) {
  struct Row {
    const char* name;
    bool asks;
    std::optional<int> answer;  // the button pressed, when a question comes
    bool kept;
  };
  const Row rows[] = {
      {"desktop, Cancel", true, 0, true},
      {"desktop, New Account", true, 1, false},
      {"command line", false, std::nullopt, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    NetworkClient::storeUsername("100001", "old-pw");
    delegate().setAsksForNewAccount(r.asks);
    const int created = calls().createAccount;
    AccountRefusal::refused("100001");  // one refusal is no reason to ask
    env.loop().runPending();
    ASSERT_TRUE(env.alerts().open().empty());
    refusedForTenMinutes();
    ASSERT_EQ(env.alerts().open().size(), r.answer ? 1u : 0u);
    if (r.answer) {
      const Alert& question = env.alerts().open().front();
      EXPECT_EQ(question.buttons, (std::vector<std::string>{"Cancel", "New Account"}));
      EXPECT_EQ(question.cancelButtonIndex, 0);  // where the keyboard starts
      EXPECT_NE(question.message.find("Make a new account?"), std::string::npos);
      EXPECT_EQ(password(), "old-pw") << "nothing is erased while it asks";
      ASSERT_TRUE(env.alerts().answer(*r.answer));
      env.loop().runPending();
    }
    EXPECT_EQ(password(), r.kept ? std::optional<std::string>("old-pw") : std::nullopt);
    EXPECT_EQ(NetworkClient::username().has_value(), r.kept);
    EXPECT_EQ(calls().createAccount - created, r.kept ? 0 : 1);
    if (!r.kept) continue;
    // Kept: asked again once the refusal has lasted again, not at the next refusal.
    AccountRefusal::refused("100001");
    env.loop().runPending();
    EXPECT_TRUE(env.alerts().open().empty());
    refusedForTenMinutes();
    EXPECT_EQ(env.alerts().open().size(), r.asks ? 1u : 0u);
    while (env.alerts().answer(0)) env.loop().runPending();
    AccountRefusal::reset();
  }
}

}  // namespace
}  // namespace qn
