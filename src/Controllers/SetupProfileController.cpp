/*
 * Runs the first-run set-up wizard as a navigation stack over a fixed list of pages built by
 * loadPages. goForward pushes the page whose index equals the number already shown, or calls
 * finish once all are shown, and goBack pops one. Edits to the name field go through
 * userInfoChanged, which enables the name page's Next item and shows a note when senderNameFrom
 * would shorten the name. saveState stores that name in currentContact and its prefs under
 * kSenderPrefix; it runs on finish and on the terminate and resign-active notifications registered
 * in viewDidLoad.
 */
#include "Controllers/SetupProfileController.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "Classes/ContactUtils.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/MainTabBarController.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/SenderName.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/SocialConnection.h"
#include "Controllers/WebPageController.h"
#include "Social/SocialNetwork.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {

// Joins the addresses that filterAddresses keeps for `prefix`, separated by commas with no spaces.
// A contact with no address list gives an empty string, so the disabled field shows its
// placeholder.
std::string addressList(const Contact& contact, std::string_view prefix) {
  if (!contact.addresses) return {};
  return fmt::format("{}",
                     fmt::join(ContactUtils::filterAddresses(*contact.addresses, prefix), ","));
}
}  // namespace

std::shared_ptr<SetupProfileController> SetupProfileController::initWithUI() {
  std::shared_ptr<SetupProfileController> wizard(new SetupProfileController());
  wizard->currentContact = Contact::initWithPrefsPrefix(kSenderPrefix);
  wizard->loadPages();
  auto& defaults = UserDefaults::standard();
  if (defaults.boolForKey(kTermsAcceptedKey)) {
    // Drops the terms page, which leaves the name page as pages_[0]. The goForward below then
    // pushes it as the stack's root.
    wizard->pages_.erase(wizard->pages_.begin());
    // The new first page has nothing to go back to.
    auto& first = *wizard->pages_.front();
    auto items = first.toolbarItems();
    // The name page's toolbar begins with its Back item, so removing the first item removes Back.
    // The empty check guards a page that has no items.
    if (!items.empty()) items.erase(items.begin());
    first.setToolbarItems(std::move(items));
  }
  // The pages' Back, Accept, Next and Done live in the toolbar.
  wizard->setToolbarHidden(false, false);
  // Nothing is shown yet, so viewControllers().size() is 0 and this pushes pages_[0]: the terms
  // page, or the name page once the terms are accepted.
  wizard->goForward();
  if (defaults.boolForKey(kCompletedSetupKey)) {
    // Shown only for new terms: the person may leave them for later.
    ui::BarButtonItem cancel;
    cancel.system = ui::BarButtonItem::System::Cancel;
    cancel.identifier = "wizardCancel";
    // The action captures a raw pointer to the wizard, as the items built in loadPages do.
    auto* self = wizard.get();
    cancel.action = [self] { self->dismiss(); };
    wizard->pages_.front()->setLeftBarButtonItem(cancel);
    // With set-up already done, the name label gets a shorter prompt.
    wizard->enterNameLabel_->setText(localized("wizard_1_3", "Your name:"));
  }
  return wizard;
}

void SetupProfileController::present() {
  auto tabs = MainAppDelegate::shared().tabBarController();
  // With no tab bar controller, nothing is presented and the new wizard is dropped.
  if (tabs) tabs->presentViewController(initWithUI(), false);
}

void SetupProfileController::viewDidLoad() {
  navigationBar().setTintColor(kTint);
  toolbar().setTintColor(kTint);
  // observing_ keeps the observers from being added a second time if the view loads again.
  if (!observing_) {
    observing_ = true;
    observers_.add(std::string(kQuarnelSocialNetworkConnected),
                   [this](const Notification& n) { socialNetworkConnected(n); });
    observers_.add(std::string(kQuarnelSocialNetworkDisconnected), [](const Notification&) {});
    // One handler serves both termination and resigning active, so a typed name is stored even if
    // the wizard is never finished.
    auto save = [this](const Notification&) { saveState(); };
    observers_.add(std::string(kApplicationWillTerminateNotification), save);
    observers_.add(std::string(kApplicationWillResignActiveNotification), save);
  }
  // The fields are filled from currentContact first; userInfoChanged then sets Next and the note
  // for whatever name the field now holds.
  refreshViewsWithContact();
  userInfoChanged();
}

void SetupProfileController::viewWillAppear(bool animated) {
  NavigationController::viewWillAppear(animated);
  // Shows the toolbar again each time the wizard appears, after the base class has handled the
  // appearance.
  setToolbarHidden(false, false);
}

ui::ViewController* SetupProfileController::namePage() const {
  // Null once the name page is gone, which the callers below treat as nothing to do.
  return namePage_.lock().get();
}

void SetupProfileController::goForward() {
  QN_CHECK_MAIN_THREAD();
  // The count of pages on the stack is the index of the next page. For example, with terms and
  // name shown, shown is 2 and the social page pages_[2] is pushed; with every page shown, finish
  // runs instead.
  const std::size_t shown = viewControllers().size();
  if (shown < pages_.size()) {
    pushViewController(pages_[shown], true);
    pageChanged();
  } else {
    finish();
  }
}

void SetupProfileController::goBack() {
  QN_CHECK_MAIN_THREAD();
  // The root page is never popped, so goBack on it does nothing.
  if (viewControllers().size() <= 1) return;
  setToolbarHidden(false, true);
  popViewController(true);
  pageChanged();
}

void SetupProfileController::pageChanged() {
  // The screen name counts the pages on the stack after the push or pop. For example, it is
  // setup/page2 with two pages shown; when the terms page is dropped, the name page reports as
  // page1.
  Analytics::shared().screen(fmt::format("setup/page{}", viewControllers().size()));
}

void SetupProfileController::acceptTermsOfService() {
  QN_CHECK_MAIN_THREAD();
  auto& defaults = UserDefaults::standard();
  // The flag is written and synchronized before moving on, so a later initWithUI leaves the terms
  // page out.
  defaults.setBool(kTermsAcceptedKey, true);
  defaults.synchronize();
  log("User accepted terms");
  goForward();
}

void SetupProfileController::showTermsOfService() {
  showWebPageWithPath("/tos", localized("Terms of Service", "Terms of Service", "Localizable"));
}

void SetupProfileController::showPrivacyPolicy() {
  showWebPageWithPath("/privacy", localized("Privacy Policy", "Privacy Policy", "Localizable"));
}

void SetupProfileController::showWebPageWithPath(std::string_view path, const std::string& title) {
  // The last argument is "webview" followed by the path, e.g. "webview/tos".
  WebPageController::show(*this, path, title, WebPageController::servicePageAddress(path),
                          fmt::format("webview{}", path));
}

bool SetupProfileController::isNameBlank() const {
  return isBlankText(nameEdit_->text());
}

bool SetupProfileController::isNextEnabled() const {
  auto* page = namePage();
  if (!page) return false;
  // Finds Next by its identifier; false when the page or the item is missing.
  for (const auto& i : page->toolbarItems())
    if (i.identifier == "page1NextButton") return i.enabled;
  return false;
}

void SetupProfileController::userInfoChanged() {
  QN_CHECK_MAIN_THREAD();
  auto* page = namePage();
  if (!page) return;
  auto items = page->toolbarItems();
  for (auto& i : items)
    if (i.identifier == "page1NextButton") i.enabled = !isNameBlank();
  page->setToolbarItems(std::move(items));
  // A name too long to keep whole is not cut without a word.
  const std::string typed = trimWhiteSpace(nameEdit_->text());
  const std::string kept = senderNameFrom(typed);
  // The kept name is compared with the trimmed text, so leading or trailing spaces alone never
  // show the note.
  nameNote_->setHidden(kept == typed);
  if (kept != typed)
    nameNote_->setText(fillFormat(
        localized("wizard-name-cut", "Only the first 30 characters are kept:\n\"%@\""), kept));
}

void SetupProfileController::updateName(const std::string& name, bool force) {
  // Without force, a name already in the field is kept: a name from the contact or a social
  // account only fills an empty field. userInfoChanged still runs either way.
  if (force || isNameBlank()) nameEdit_->setText(name);
  userInfoChanged();
}

void SetupProfileController::refreshViewsWithContact() {
  phoneEdit_->setText(addressList(currentContact, "tel:"));
  emailEdit_->setText(addressList(currentContact, "email:"));
  // force is false, so a name the person has already typed wins over the stored one.
  updateName(currentContact.name.value_or(std::string()), false);
}

void SetupProfileController::connectToFacebook() {
  toggleSocialConnection(SocialNetwork::facebook(), *view());
}

void SetupProfileController::connectToTwitter() {
  toggleSocialConnection(SocialNetwork::twitter(), *view());
}

void SetupProfileController::socialNetworkConnected(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  // Nothing happens when the notification carries no network, or when the network has no valid
  // logged-in contact.
  if (auto name = socialLoggedInName(socialNetworkOf(notification))) updateName(*name, false);
}

void SetupProfileController::saveState() {
  // A blank name is never stored, so a previously saved name stays as it was.
  if (isNameBlank()) return;
  currentContact.name = senderNameFrom(nameEdit_->text());
  currentContact.setPrefsForPrefix(kSenderPrefix);
  UserDefaults::standard().synchronize();
}

void SetupProfileController::finish() {
  QN_CHECK_MAIN_THREAD();
  // A blank name returns to the root page instead of finishing, so set-up never completes without
  // a name.
  if (isNameBlank()) {
    popToRootViewController(true);
    return;
  }
  auto& defaults = UserDefaults::standard();
  defaults.setBool(kCompletedSetupKey, true);
  defaults.setBool(kNoticeRecipientKey, false);
  // saveState runs after the flags are set. The name is known not to be blank here, so its
  // synchronize writes the flags together with the contact.
  saveState();
  // The sender-changed notification goes out only after the contact is stored.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));
  dismiss();
}

void SetupProfileController::dismiss() {
  QN_CHECK_MAIN_THREAD();
  dismissViewController(true);
}

}  // namespace qn
