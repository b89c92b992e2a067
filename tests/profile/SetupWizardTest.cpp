// The set-up wizard, page by page: which pages a profile gets, the terms gate in front of
// account creation, the name that enables Next and is saved cut, finishing and cancelling,
// and the terms and privacy pages through the browser.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Classes/Contact.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/SetupProfileController.h"
#include "Controllers/WebPageController.h"
#include "Faults.h"
#include "Operations/CreateAccountOperation.h"
#include "ProfileFixture.h"

namespace qn::test {
namespace {

// Each test writes the two setup flags with setDefaults, then presents a fresh wizard over tabs;
// which pages the wizard builds depends on those flags.
class Wizard : public ProfileFixture {
 protected:
  // The wizard is presented without animation. A test that presents a second wizard first
  // dismisses the earlier one and settles, as the page and resume tests do.
  std::shared_ptr<SetupProfileController> present() {
    auto wizard = SetupProfileController::initWithUI();
    tabs->presentViewController(wizard, false);
    return wizard;
  }
  // Both keys are written every time, so a flag left by an earlier loop case or test cannot leak
  // into the next wizard.
  static void setDefaults(bool termsAccepted, bool completed) {
    UserDefaults::standard().setBool(kTermsAcceptedKey, termsAccepted);
    UserDefaults::standard().setBool("quarnel_completed_setup", completed);
  }
  // Accepts the terms when the terms page shows; types the name.
  void toNamePage(SetupProfileController& wizard, const std::string& name) {
    // One helper serves both layouts: when the terms were already accepted, the wizard opens
    // straight on the name page, so there may be no acceptTerms item to tap.
    if (hasToolbarItem(wizard, "acceptTerms")) tapToolbarItem(wizard, "acceptTerms");
    // type() adds to what the field already holds. A saved name "Old" plus " New" becomes "Old
    // New" in the resume test.
    wizard.nameEdit().type(name);
  }
};

// The flags choose the page set: unaccepted terms add a Welcome page, and a finished set-up with
// unaccepted terms (new terms) gets Cancel and the shorter name label.
TEST_F(Wizard, PagesFollowTheTermsAndTheFinishedSetUp) {
  struct Case {
    bool terms, completed;
    std::size_t pages;
    std::string firstTitle;
    bool backOnFirst, cancel;
    std::string nameLabel;
  };
  const std::string enter = "Enter your name as other users will see it:";
  // Fresh profile: Welcome plus name page. Terms accepted: the name page alone. New terms after a
  // finished set-up: Welcome with Cancel.
  for (const Case& c : {Case{false, false, 2, "Welcome", false, false, enter},
                        Case{true, false, 1, "Your Name", false, false, enter},
                        Case{false, true, 2, "Welcome", false, true, "Your name:"}}) {
    SCOPED_TRACE(fmt::format("terms {} completed {}", c.terms, c.completed));
    setDefaults(c.terms, c.completed);
    auto wizard = present();
    EXPECT_EQ(wizard->pages().size(), c.pages);
    // Only the first page is pushed, however many pages there are. This is an ASSERT because
    // topViewController is read next.
    ASSERT_EQ(wizard->viewControllers().size(), 1u);
    EXPECT_EQ(wizard->topViewController()->title(), c.firstTitle);
    EXPECT_EQ(hasToolbarItem(*wizard, "wizardBack"), c.backOnFirst);
    EXPECT_EQ(wizard->navigationBar().item().left.has_value(), c.cancel);
    EXPECT_EQ(wizard->enterNameLabel().text(), c.nameLabel);
    EXPECT_FALSE(wizard->isToolbarHidden());
    // Dismissing and settling lets the next case present onto tabs with nothing still shown there.
    wizard->dismissViewController(false);
    settle();
  }
}

TEST_F(Wizard, NothingIsSentUntilTheTermsAreAcceptedThenTheAccountIsCreated) {
  setDefaults(false, false);
  auto wizard = present();
  auto create = std::make_shared<CreateAccountOperation>();
  queue->addOperation(create);
  // Two of the operation's one-second looks at the terms, with the terms page showing.
  settle(2200);
  // While the terms page waits, the create operation sends nothing to the peer and no username
  // exists yet.
  EXPECT_TRUE(peer().requests().entries().empty());
  EXPECT_FALSE(NetworkClient::username());

  // The later checks depend on this tap landing, so a missing item stops the test here.
  ASSERT_TRUE(tapToolbarItem(*wizard, "acceptTerms"));
  EXPECT_TRUE(UserDefaults::standard().boolForKey(kTermsAcceptedKey));
  EXPECT_EQ(wizard->topViewController()->title(), "Your Name");
  // An ASSERT, so a timeout ends the test instead of counting requests from an unfinished
  // operation.
  ASSERT_TRUE(env().runUntil([&] { return create->isFinished(); }));
  // Exactly one CreateAccount call, so the looks made while waiting did not queue repeat requests.
  EXPECT_EQ(peer().requests().forPath("public/CreateAccount").size(), 1u);
  EXPECT_TRUE(NetworkClient::username());
}

TEST_F(Wizard, NextWaitsForANameAndFinishingSavesItCut) {
  setDefaults(false, false);
  auto wizard = present();
  // Three spaces count as no name once trimmed, so Next stays disabled.
  toNamePage(*wizard, "   ");
  EXPECT_FALSE(wizard->isNextEnabled());
  // Past the last page with a blank name: back to the first page, nothing stored.
  wizard->goForward();
  settle();
  EXPECT_EQ(wizard->viewControllers().size(), 1u);
  EXPECT_FALSE(UserDefaults::standard().boolForKey("quarnel_completed_setup"));
  // Nothing was stored, so no sender change was announced either.
  EXPECT_EQ(senderChangeCount, 0);

  // The wizard is back on its first page, so going forward reaches the name page again.
  wizard->goForward();
  // Typed with four extra letters, making 35 characters. No blank lies near character 30, so the
  // saved name is a plain cut at 30: "Anna-Maria Konstantinopoulou-X".
  const std::string name = "Anna-Maria Konstantinopoulou-Xy";  // 31 characters
  wizard->nameEdit().userChangedText(name + "zzzz");
  EXPECT_TRUE(wizard->isNextEnabled());
  // Set beforehand so the test can show that finishing clears it.
  UserDefaults::standard().setBool("quarnel_notice_recipient", true);
  ASSERT_TRUE(tapToolbarItem(*wizard, "page1NextButton"));
  settle();
  EXPECT_TRUE(UserDefaults::standard().boolForKey("quarnel_completed_setup"));
  EXPECT_FALSE(UserDefaults::standard().boolForKey("quarnel_notice_recipient"));
  EXPECT_EQ(Contact::initWithPrefsPrefix("quarnel_sender").name, name.substr(0, 30));
  EXPECT_EQ(senderChangeCount, 1);
  // Finishing dismisses the wizard from tabs.
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
}

// The name page is for typing: its field has the keyboard as it opens (typed letters, the
// space among them, never reach the screen below), and its return key goes on as Next does
// once there is a name.
TEST_F(Wizard, TheNamePageTakesTheKeyboardAndReturnGoesOn) {
  setDefaults(false, false);
  auto wizard = present();
  // Accepting the terms moves to the name page. settle() lets its field take the keyboard.
  tapToolbarItem(*wizard, "acceptTerms");
  settle();
  EXPECT_TRUE(wizard->nameEdit().isEditing());
  wizard->nameEdit().type("   ");
  // Return with only blanks typed does nothing: the name page, at index 1, stays on top and the
  // wizard stays presented.
  wizard->nameEdit().pressReturn();
  settle();
  EXPECT_EQ(wizard->topViewController(), wizard->viewControllers().at(1).get());
  EXPECT_EQ(tabs->presentedViewController(), wizard.get());

  wizard->nameEdit().becomeFirstResponder();
  wizard->nameEdit().userChangedText("Dan Miller");
  wizard->nameEdit().pressReturn();
  settle();
  // On to the social page when this build has one, else finished.
  const bool onSocialPage = wizard->viewControllers().size() == 3;
  const bool finished = UserDefaults::standard().boolForKey("quarnel_completed_setup");
  // On bools, != is true only when exactly one side holds, so the name went on to one place and
  // not both.
  EXPECT_TRUE(onSocialPage != finished);
}

TEST_F(Wizard, ALongNameIsCutWithAWordAndBlanksAtEitherEndGo) {
  setDefaults(false, false);
  auto wizard = present();
  // An empty string only reaches the name page, so each case sets the whole field itself.
  toNamePage(*wizard, "");
  struct Case {
    const char* typed;
    const char* kept;
    bool noted;
  };
  // The 32-character name loses its last 2 characters. "Anna-Maria Konstantinopoulouy Lee" has a
  // blank at character 30, which is dropped, leaving 29. The padded name is 30 characters once
  // trimmed, so it is kept whole without a note.
  const Case cases[] = {
      {"Ann", "Ann", false},
      {"  Ann Lee \t", "Ann Lee", false},
      {"Anna-Maria Konstantinopoulou-Xyz", "Anna-Maria Konstantinopoulou-X", true},  // 32
      {"Anna-Maria Konstantinopoulouy Lee", "Anna-Maria Konstantinopoulouy", true},  // at a blank
      {"   Anna-Maria Konstantinopoulou-X   ", "Anna-Maria Konstantinopoulou-X", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    wizard->nameEdit().userChangedText(c.typed);
    // The note shows only when something was cut off; trimming blanks alone does not count.
    EXPECT_EQ(!wizard->nameNote().isHidden(), c.noted);
    if (c.noted)
      EXPECT_EQ(wizard->nameNote().text(),
                std::string("Only the first 30 characters are kept:\n\"") + c.kept + "\"");
    // Stores the field's current name without finishing, so each case can read back what would be
    // kept.
    wizard->saveState();
    EXPECT_EQ(Contact::initWithPrefsPrefix("quarnel_sender").name, c.kept);
  }
}

TEST_F(Wizard, TheNameIsKeptWhenTheAppResignsAndTheTermsStayAccepted) {
  setDefaults(false, false);
  Contact own;
  own.name = "Old";
  // One tel and two email addresses. The form shows the number without its scheme and joins the
  // emails with a comma.
  own.addresses =
      std::vector<std::string>{"tel:+15551234567", "email:a@b.example", "email:c@d.example"};
  own.setPrefsForPrefix("quarnel_sender");
  auto wizard = present();
  EXPECT_EQ(wizard->nameEdit().text(), "Old");
  EXPECT_EQ(wizard->phoneEdit().text(), "+15551234567");
  EXPECT_EQ(wizard->emailEdit().text(), "a@b.example,c@d.example");
  toNamePage(*wizard, " New");
  // The resign notification saves the typed name "Old New". The addresses are left as they were
  // and set-up is not marked complete.
  NotificationCenter::defaultCenter().post(std::string(kApplicationWillResignActiveNotification));
  const Contact saved = Contact::initWithPrefsPrefix("quarnel_sender");
  EXPECT_EQ(saved.name, "Old New");
  EXPECT_EQ(saved.addresses, own.addresses);
  EXPECT_FALSE(UserDefaults::standard().boolForKey("quarnel_completed_setup"));

  // The next start begins at the name page.
  wizard->dismissViewController(false);
  // The terms were accepted in toNamePage and stay so, which is why the next wizard skips Welcome.
  settle();
  auto again = present();
  EXPECT_EQ(again->topViewController()->title(), "Your Name");
  EXPECT_EQ(again->nameEdit().text(), "Old New");
}

TEST_F(Wizard, CancelForNewTermsLeavesThemUnaccepted) {
  // A finished set-up with unaccepted terms is the new-terms case. Its first page has Cancel, as
  // in the first test's third row.
  setDefaults(false, true);
  auto wizard = present();
  wizard->navigationBar().userTappedLeft();
  settle();
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  EXPECT_FALSE(UserDefaults::standard().boolForKey(kTermsAcceptedKey));
}

TEST_F(Wizard, TermsOfflineShowOnlyTheNotOnlineAlert) {
  setDefaults(false, false);
  auto wizard = present();
  // Forced offline: showing the terms presents nothing, opens no address and raises exactly one
  // alert.
  Reachability::shared().setOverride(Reachability::Status::NotReachable);
  wizard->showTermsOfService();
  settle();
  EXPECT_EQ(wizard->presentedViewController(), nullptr);
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(alertMessages().size(), 1u);
  EXPECT_NE(alertMessages()[0].find("requires Internet access"), std::string::npos);
}

TEST_F(Wizard, TermsAndPrivacyOpenInTheBrowserOnceTheServiceAnswers) {
  setDefaults(false, false);
  auto wizard = present();
  // Addresses are checked against the peer's own API port over https.
  const std::string host = fmt::format("https://127.0.0.1:{}", peer().apiPort());
  // Member-function pointers pair each show method with its path and title, so both pages run
  // through the same checks.
  for (auto [show, path, title] :
       {std::tuple{&SetupProfileController::showTermsOfService, "/tos", "Terms of Service"},
        std::tuple{&SetupProfileController::showPrivacyPolicy, "/privacy", "Privacy Policy"}}) {
    SCOPED_TRACE(path);
    // Cleared for each page, so the count of one checks only this page's opening.
    opened.clear();
    ((*wizard).*show)();
    auto* nav = dynamic_cast<ui::NavigationController*>(wizard->presentedViewController());
    ASSERT_NE(nav, nullptr);
    auto* page = dynamic_cast<WebPageController*>(nav->topViewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->title(), title);
    // The prompt shows the address without its query.
    EXPECT_EQ(page->navigationItem().prompt, host + path);
    // When loading ends, the address has been handed to the URL opener recorded in opened.
    ASSERT_TRUE(env().runUntil([&] { return !page->webView().isLoading(); }));
    ASSERT_EQ(opened.size(), 1u);
    // No account yet: no userID. The session travels only because the page is https.
    EXPECT_TRUE(opened[0].starts_with(host + path + "?cver="));
    EXPECT_EQ(opened[0].find("userID"), std::string::npos);
    EXPECT_NE(opened[0].find("&sessionID=" + NetworkClient::sessionID()), std::string::npos);
    settle();
    // No overlay is left on the web view once loading has settled.
    EXPECT_EQ(QNUIUtils::overlayFor(page->webView()), nullptr);
    nav->navigationBar().userTappedRight();  // Done
    settle();
    EXPECT_EQ(wizard->presentedViewController(), nullptr);
  }
  EXPECT_TRUE(alertMessages().empty());
}

TEST_F(Wizard, WithoutABrowserThePageSaysSoAndKeepsItsAddress) {
  setDefaults(false, false);
  auto wizard = present();
  // This opener still records each address but reports failure, which leads to the NoBrowser
  // state.
  Application::shared().setURLOpener([this](const std::string& url) {
    opened.push_back(url);
    return false;  // no browser could be started
  });
  wizard->showTermsOfService();
  auto* nav = dynamic_cast<ui::NavigationController*>(wizard->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto* page = dynamic_cast<WebPageController*>(nav->topViewController());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(env().runUntil([&] { return !page->webView().isLoading(); }));
  ASSERT_EQ(opened.size(), 1u) << "the service answered: the browser was asked";
  EXPECT_EQ(page->webView().loadState(), ui::WebView::LoadState::NoBrowser);
  EXPECT_EQ(page->webView().url(), opened[0]) << "the page keeps the address to copy";
  settle();
  EXPECT_TRUE(alertMessages().empty()) << "the page says it, once";
  EXPECT_EQ(QNUIUtils::overlayFor(page->webView()), nullptr);
  EXPECT_EQ(wizard->presentedViewController(), nav) << "the page stays for the copy";
}

// The desktop's opener (xdg-open) found no browser: the page says so once the opener has
// given up, and a press of "Open in Browser" that fails again is answered with an alert.
TEST_F(Wizard, ABrowserTheDesktopCannotFindIsToldWhenItGivesUp) {
  const auto bin =
      std::filesystem::temp_directory_path() / fmt::format("ombrel-no-browser-{}", ::getpid());
  std::filesystem::create_directories(bin);
  {
    std::ofstream opener(bin / "xdg-open");
    opener << "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/asked\"\nexit 3\n";
  }
  // owner_all makes the script executable for its owner.
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
  // The destructor also runs when an ASSERT returns early, restoring PATH and removing the
  // directory.
  struct Restore {
    std::string path;
    std::filesystem::path bin;
    ~Restore() {
      ::setenv("PATH", path.c_str(), 1);
      std::filesystem::remove_all(bin);
    }
  } restore{path, bin};
  // An empty opener hands addresses to the desktop's own opener, which runs the script found on
  // PATH.
  Application::shared().setURLOpener({});  // the desktop's own

  setDefaults(false, false);
  auto wizard = present();
  wizard->showTermsOfService();
  auto* nav = dynamic_cast<ui::NavigationController*>(wizard->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto* page = dynamic_cast<WebPageController*>(nav->topViewController());
  ASSERT_NE(page, nullptr);
  auto& web = page->webView();
  ASSERT_TRUE(env().runUntil(
      [&] { return !web.isLoading() && web.loadState() == ui::WebView::LoadState::NoBrowser; }));
  settle();
  EXPECT_TRUE(alertMessages().empty()) << "the page says it beside the address";

  // The second try fails too and is answered with the alert below.
  web.openInBrowser();
  ASSERT_TRUE(env().runUntil([&] { return !alertMessages().empty(); }));
  EXPECT_EQ(alertMessages(),
            std::vector<std::string>{"No web browser could be opened for this page. Copy its "
                                     "address to open it elsewhere."});
  EXPECT_EQ(web.loadState(), ui::WebView::LoadState::NoBrowser);
  std::ifstream asked(bin / "asked");
  std::string first, second;
  // Two lines, one per launch: the first load and the button press, both with the page's address.
  ASSERT_TRUE(std::getline(asked, first) && std::getline(asked, second));
  EXPECT_EQ(first, web.url());
  EXPECT_EQ(second, web.url());
}

TEST_F(Wizard, APageTheServiceCannotServeEndsInTheFailureAlert) {
  setDefaults(false, false);
  auto wizard = present();
  // The next /tos request gets status 500.
  peer().faults().push("/tos", peer::Fault::status(500));
  wizard->showTermsOfService();
  auto* nav = dynamic_cast<ui::NavigationController*>(wizard->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto* page = dynamic_cast<WebPageController*>(nav->topViewController());
  ASSERT_TRUE(env().runUntil([&] { return !page->webView().isLoading(); }));
  // A failed load hands nothing to the browser.
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(alertMessages().size(), 1u);
  EXPECT_EQ(alertMessages()[0],
            "Sorry, we couldn't load a page from the network. Please try again.");

  // Leaving a page that is still loading is no failure.
  env().alerts().answer(0);
  // The privacy page answers after 3 seconds, so it is still loading when Done is tapped.
  peer().faults().push("/privacy", peer::Fault{.delay = std::chrono::milliseconds(3000)});
  nav->navigationBar().userTappedRight();
  settle();
  wizard->showPrivacyPolicy();
  // The privacy page comes in a new navigation controller, so nav is looked up again.
  nav = dynamic_cast<ui::NavigationController*>(wizard->presentedViewController());
  ASSERT_NE(nav, nullptr);
  nav->navigationBar().userTappedRight();
  settle();
  EXPECT_EQ(wizard->presentedViewController(), nullptr);
  // Still the single alert from /tos: closing a page that is still loading raised none.
  EXPECT_EQ(alertMessages().size(), 1u);
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace qn::test
