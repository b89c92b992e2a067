/*
 * Builds and drives the Profile tab. loadView lays out fixed frames on a 320-wide root. It adds a
 * row for each network whose connect button is shown, then places the contact button and its
 * description below those rows. The privacy texts come from the stored level and the stored sender
 * contact, through currentTexts and the static description functions. refreshWithAnimation either
 * applies them at once, or fades the labels whose text changes and applies them after
 * kRefreshFadeMs; a generation counter lets only the newest refresh finish. Edits to the name, the
 * own card or the level are stored and announced with kQuarnelSenderChanged.
 */
#include "Controllers/SettingsViewController.h"

#include <fmt/format.h>

#include "Classes/Bundle.h"
#include "Classes/ContactUtils.h"
#include "Classes/IncomingMessage.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/SenderName.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/QNAlternatePeoplePickerController.h"
#include "Controllers/SocialConnection.h"
#include "Controllers/TabBarHost.h"
#include "Controllers/WebPageController.h"
#include "Social/SocialNetwork.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/RunLoop.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/NavigationController.h"

namespace qn {

namespace {
// Indexed by segment; privacyLevelToSwitch goes back, folding a stored 2 into Medium and anything
// above 4 into High.
constexpr int kSwitchToPrivacyLevel[] = {1, 3, 4};

// Uses the English text both as the key and as the fallback in the "Localizable" table.
std::string text(std::string_view english) {
  return localized(english, english, "Localizable");
}

// "▪ phone number(s)" and "▪ email address(es)", one per line.
std::string addressKinds(std::size_t phones, std::size_t emails) {
  const std::string item = "\u25AA\u00A0";
  std::string out;
  auto add = [&](std::size_t count, std::string_view one, std::string_view many) {
    // A kind with no addresses is left out: 2 phones and 0 emails give one line, "phone numbers",
    // with no leading newline.
    if (count == 0) return;
    // A newline goes only between items, never before the first.
    out += (out.empty() ? item : "\n" + item) + text(count == 1 ? one : many);
  };
  add(phones, "phone number", "phone numbers");
  add(emails, "email address", "email addresses");
  return out;
}

void setTextLabel(ui::Label& label, const std::optional<SettingsViewController::Description>& d,
                  std::string_view suffix = {}) {
  // No description leaves the label's previous text and font as they were.
  if (!d) return;
  label.setText(d->text + std::string(suffix));
  const double size = label.font().size;
  // Only the style changes; the size stays the label's current one.
  label.setFont(d->italic ? ui::Font::italicSystem(size) : ui::Font::system(size));
}

std::shared_ptr<ui::Label> makeLabel(ui::View& parent, const std::string& id, double size) {
  auto l = std::make_shared<ui::Label>();
  l->setIdentifier(id);
  l->setFont(ui::Font::system(size));
  // Zero lines lets the label wrap to any number of lines; callers set the frame.
  l->setNumberOfLines(0);
  l->setTextColor(ui::Color::white(0.13));
  parent.addSubview(l);
  return l;
}

std::shared_ptr<ui::Button> makeButton(ui::View& parent, const std::string& id,
                                       const std::string& title) {
  auto b = std::make_shared<ui::Button>();
  b->setStyle(ui::Button::Style::RoundedRect);
  b->setIdentifier(id);
  b->setTitle(title);
  parent.addSubview(b);
  return b;
}

int storedLevel() {
  return static_cast<int>(UserDefaults::standard().integerForKey(kPrivacyLevelKey));
}
}  // namespace

SettingsViewController::SettingsViewController() {
  setTitle(text("Profile"));
  setTabBarItem({text("Profile"), "settings-tab.png", std::nullopt});
}

int SettingsViewController::privacyLevelToSwitch(long long level) {
  // Level 1 or below selects Low (0), 2 to 3 Medium (1), above 3 High (2); a stored 4 selects
  // segment 2.
  if (level <= 1) return 0;
  return level <= 3 ? 1 : 2;
}

int SettingsViewController::switchToPrivacyLevel(int segment) {
  // The clamp keeps the index inside the table: a negative segment stores 1 and anything above 2
  // stores 4.
  return kSwitchToPrivacyLevel[std::clamp(segment, 0, 2)];
}

std::optional<SettingsViewController::Description>
SettingsViewController::privacyDescriptionForSocialNetwork(const std::string& name, bool connected,
                                                           int level, bool allowsPublic) {
  // Not being connected wins at every level and is shown in italics.
  if (!connected)
    return Description{
        fillFormat(localized("msg_privacy_social_none", "You are not connected to %@."), name),
        true};
  // Only a network that allows public contact gets the low text; otherwise level 1 falls through
  // to the medium text.
  if (level == 1 && allowsPublic)
    return Description{fillFormat(localized("msg_privacy_social_low",
                                            "Anyone can talk to you at your %@ address."),
                                  name),
                       false};
  if (level == 1 || level == 3)
    return Description{
        fillFormat(localized("msg_privacy_social_med", "Your %@ friends can talk to you."), name),
        false};
  if (level == 4)
    return Description{fillFormat(localized("msg_privacy_social_high",
                                            "Your %@ friends have to send you an invitation."),
                                  name),
                       true};
  // Any other level, such as 0 or 2, has no text, so the label keeps what it showed.
  return std::nullopt;
}

std::optional<SettingsViewController::Description>
SettingsViewController::privacyDescriptionForContact(const Contact& contact, int level) {
  // The prefix results are used as counts, which addressKinds turns into singular or plural
  // wording.
  const std::size_t phones = contact.hasAddressesWithPrefix("tel:");
  const std::size_t emails = contact.hasAddressesWithPrefix("email:");
  // A contact with neither kind of address gets this italic text at every level, even one that
  // otherwise has no text.
  if (phones == 0 && emails == 0)
    return Description{localized("msg_privacy_contact_none",
                                 "You have not selected any contact information from your "
                                 "Address Book."),
                       true};
  const std::string kinds = addressKinds(phones, emails);
  if (level == 1)
    return Description{
        fillFormat(localized("msg_privacy_contact_low", "Anyone can talk to you at:\n%@"), kinds),
        false};
  if (level == 3)
    return Description{
        fillFormat(localized("msg_privacy_contact_med",
                             "Friends of your Ombrel friends can talk to you at:\n%@"),
                   kinds),
        false};
  if (level == 4)
    return Description{localized("msg_privacy_contact_high",
                                 "Anyone looking you up via email or phone number must send an "
                                 "invitation."),
                       true};
  return std::nullopt;
}

void SettingsViewController::loadView() {
  auto root = std::make_shared<ui::View>();
  root->setFrame({0, 0, 320, 475});
  root->setBackgroundColor(ui::Color::white(0.96));
  auto& v = *root;
  // m is the side margin and w the content width: 16 + 288 + 16 = 320.
  constexpr double m = 16, w = 288;

  senderName_ = makeLabel(v, "senderName", 18);
  senderName_->setFont(ui::Font::boldSystem(18));
  senderName_->setNumberOfLines(1);
  senderName_->setFrame({m, 10, 210, 34});
  nameEditButton_ = makeButton(v, "nameEditButton", text("Edit"));
  // The 210-wide name and this 70-wide button end together at m + w; the edit field covers both
  // while it is shown.
  nameEditButton_->setFrame({m + 218, 10, 70, 34});
  nameEditButton_->addAction(ui::ControlEvent::TouchUpInside, [this] { beginEditingName(); });
  senderEditField_ = std::make_shared<ui::TextField>();
  senderEditField_->setIdentifier("senderEditField");
  senderEditField_->setFrame({m, 10, w, 34});
  senderEditField_->setBackgroundColor(ui::Color::white());
  senderEditField_->setHidden(true);
  senderEditField_->addAction(ui::ControlEvent::EditingDidEnd,
                              [this] { textFieldDidEndEditing(); });
  v.addSubview(senderEditField_);

  auto privacy = makeLabel(v, "privacyCaption", 13);
  privacy->setText(text("Privacy:"));
  privacy->setFrame({m, 54, w, 18});
  privacySwitch_ = std::make_shared<ui::SegmentedControl>();
  privacySwitch_->setIdentifier("privacySwitch");
  privacySwitch_->setTitles({text("Low"), text("Medium"), text("High")});
  privacySwitch_->setFrame({m, 74, w, 32});
  privacySwitch_->addAction(ui::ControlEvent::ValueChanged, [this] { privacySettingsChanged(); });
  v.addSubview(privacySwitch_);

  // The social rows appear once this build has the networks.
  facebookButton_ = makeSocialConnectButton(SocialNetwork::facebook(), false);
  twitterButton_ = makeSocialConnectButton(SocialNetwork::twitter(), false);
  facebookLabel_ = makeLabel(v, "facebookLabel", 13);
  twitterLabel_ = makeLabel(v, "twitterLabel", 13);
  // y is the next free row: it starts at 118 and grows by 52 (a 44 row and an 8 gap) for each
  // shown network, so with both shown it reaches 222.
  double y = 118;
  for (auto [button, label, id] : {std::tuple{facebookButton_, facebookLabel_, "facebookButton"},
                                   std::tuple{twitterButton_, twitterLabel_, "twitterButton"}}) {
    button->setIdentifier(id);
    button->setFrame({m, y, 44, 44});
    v.addSubview(button);
    label->setFrame({m + 54, y, w - 54, 44});
    // A hidden network's label hides with its button and takes no vertical space.
    label->setHidden(button->isHidden());
    if (!button->isHidden()) y += 52;
  }
  facebookButton_->addAction(ui::ControlEvent::TouchUpInside, [this] { connectToFacebook(); });
  twitterButton_->addAction(ui::ControlEvent::TouchUpInside, [this] { connectToTwitter(); });

  whoAreYouButton_ = makeButton(v, "chooseContact", text("Who Are You?"));
  // The contact button sits 4 below the last row, and its 150-tall label 8 below the button's 36.
  whoAreYouButton_->setFrame({m, y + 4, w, 36});
  whoAreYouButton_->addAction(ui::ControlEvent::TouchUpInside, [this] { chooseContact(); });
  addressBookLabel_ = makeLabel(v, "addressBookLabel", 13);
  // Room for the description's trailing blank lines below its text.
  addressBookLabel_->setFrame({m, y + 48, w, 150});

  versionLabel_ = makeLabel(v, "versionLabel", 12);
  versionLabel_->setTextColor(ui::Color::white(0.33));
  // The footer stays at a fixed y of 420, however much space the social rows take.
  versionLabel_->setFrame({m, 420, 140, 30});
  infoButton_ = makeButton(v, "infoButton", text("About Ombrel"));
  infoButton_->setFrame({m + 138, 420, 150, 30});
  infoButton_->addAction(ui::ControlEvent::TouchUpInside, [this] { showInfoPage(); });
  setLoadedView(root);
}

void SettingsViewController::viewDidLoad() {
  // Fills the labels without a fade, since the view has only just been built.
  refreshWithAnimation(false);
  versionLabel_->setText(fmt::format("{} {}", text("Version"), bundleVersion()));
}

void SettingsViewController::viewWillAppear(bool) {
  Analytics::shared().screen("profile");
  active_ = true;
  // Re-read on every appearance, so a level stored elsewhere is shown.
  privacySwitch_->setSelectedIndex(privacyLevelToSwitch(storedLevel()));
  refreshWithAnimation(false);
  auto refresh = [this](const Notification&) { refreshWithAnimation(true); };
  // Cleared first, so that appearing again does not register each observer twice.
  observers_.clear();
  observers_.add(std::string(kQuarnelSenderChanged), refresh);
  observers_.add(std::string(kQuarnelSocialNetworkConnected), refresh);
  observers_.add(std::string(kQuarnelSocialNetworkDisconnected), refresh);
}

void SettingsViewController::viewWillDisappear(bool) {
  // While inactive, privacy switch changes are ignored and no notifications refresh the labels.
  active_ = false;
  observers_.clear();
}

void SettingsViewController::privacySettingsChanged() {
  QN_CHECK_MAIN_THREAD();
  // A switch change made while the screen is not showing is not stored.
  if (!active_) return;
  auto& defaults = UserDefaults::standard();
  // Medium (segment 1) stores 3.
  defaults.setInteger(kPrivacyLevelKey, switchToPrivacyLevel(privacySwitch_->selectedIndex()));
  defaults.synchronize();
  // The posted notification also reaches this screen's own observer, which refreshes the texts
  // with a fade.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));
}

void SettingsViewController::connectToFacebook() {
  QN_CHECK_MAIN_THREAD();
  // Does nothing without a tab bar controller; the toggle is given the tab bar's view.
  if (auto* tabs = qn::tabBarController())
    toggleSocialConnection(SocialNetwork::facebook(), *tabs->view());
}

void SettingsViewController::connectToTwitter() {
  QN_CHECK_MAIN_THREAD();
  if (auto* tabs = qn::tabBarController())
    toggleSocialConnection(SocialNetwork::twitter(), *tabs->view());
}

void SettingsViewController::beginEditingName() {
  // Swaps the name and Edit button for the field, prefilled with the name now shown.
  senderName_->setHidden(true);
  nameEditButton_->setHidden(true);
  senderEditField_->setText(senderName_->text());
  senderEditField_->setHidden(false);
  senderEditField_->becomeFirstResponder();
}

bool SettingsViewController::isNameBlank() const {
  return isBlankText(senderEditField_->text());
}

void SettingsViewController::textFieldDidEndEditing() {
  // The label and button come back whatever was typed.
  senderName_->setHidden(false);
  nameEditButton_->setHidden(false);
  senderEditField_->setHidden(true);
  // Blank input keeps the previous name and posts nothing.
  if (!isNameBlank()) {
    senderName_->setText(cutToUtf16Units(senderEditField_->text()));
    // The label's text after cutToUtf16Units is what gets stored, so the label and the stored name
    // agree.
    UserDefaults::standard().setString(kSenderNameKey, senderName_->text());
    NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));
  }
  senderEditField_->resignFirstResponder();
}

void SettingsViewController::chooseContact() {
  QN_CHECK_MAIN_THREAD();
  // The address book's people with the stored own card selected; a row first shows the
  // person in full, whose page chooses it.
  auto list = QNAlternatePeoplePickerController::picker();
  list->setTitle(text("Who Are You?"));
  list->setPrompt(text("If you aren't listed here, add a new contact."));
  list->detailOnSelect = true;
  // Typing looks the user up at once.
  list->activateSearchBar = true;
  // The list outlives this screen: its callbacks hold it weakly.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  list->onSelectPerson = [weak](const Person& person) {
    if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock()))
      self->didSelectPerson(person);
  };
  auto nav = std::make_shared<ui::NavigationController>(list);
  ui::BarButtonItem cancel;
  cancel.system = ui::BarButtonItem::System::Cancel;
  cancel.identifier = "whoAreYouCancel";
  // Cancel closes through this screen; if the screen is gone, nothing happens.
  cancel.action = [weak] {
    if (auto self = std::static_pointer_cast<SettingsViewController>(weak.lock())) self->dismiss();
  };
  list->setLeftBarButtonItem(cancel);
  presentOnTabBarController(nav);
  // Selected after presenting, with the stored record narrowed to 32 bits.
  list->selectPerson(
      static_cast<std::int32_t>(UserDefaults::standard().integerForKey(kSenderRecordKey)));
}

void SettingsViewController::didSelectPerson(const Person& person) {
  QN_CHECK_MAIN_THREAD();
  const Contact contact = ContactUtils::newContactForPerson(person);
  // A failed check shows its alert and logs a setup event, but none of them stops the choice.
  auto check = [](bool failed, std::string message, const char* label) {
    if (!failed) return;
    NetworkClient::showAlertWithMsg(message);
    Analytics::shared().event("setup", "alert", std::string(label));
  };
  // A missing name is checked as an empty string.
  check(ContactUtils::isBadName(contact.name.value_or(std::string())),
        fillFormat(localized("alert-setup-badname",
                             "Other users will see you as\n\"%@\".\n\nIf this is not what you "
                             "want, you may choose another contact or edit the name."),
                   contact.name.value_or(std::string())),
        "badname");
  const std::vector<std::string> none;
  // A missing address list is treated as empty, so the no-information alert fires for it.
  const auto& addresses = contact.addresses ? *contact.addresses : none;
  check(ContactUtils::hasBadAddresses(addresses),
        localized("alert-setup-badaddr",
                  "It'll be easier for other users to find you if all of your phone numbers "
                  "include the area code, and your email addresses are of the format "
                  "\"user@domain\"."),
        "badaddress");
  check(addresses.empty(),
        localized("alert-setup-noaddr",
                  "You've selected a contact with no email or phone number information.\n\nYou'll "
                  "be able to contact others, but it'll be easier for others to find you if you "
                  "have at least one email or phone number."),
        "noinfo");
  // The contact is stored and the picker closed even after alerts.
  updateContact(contact);
  dismiss();
}

void SettingsViewController::updateContact(const Contact& contact) {
  QN_CHECK_MAIN_THREAD();
  // Stored under the sender prefix, where currentTexts and the name label read it back.
  contact.setPrefsForPrefix(kSenderPrefix);
  refreshWithAnimation(true);
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));
}

void SettingsViewController::dismiss() {
  QN_CHECK_MAIN_THREAD();
  // Dismisses only when something is presented, so a second call does nothing.
  if (auto* tabs = qn::tabBarController(); tabs && tabs->presentedViewController())
    tabs->dismissViewController(true);
}

void SettingsViewController::showInfoPage() {
  QN_CHECK_MAIN_THREAD();
  auto* tabs = qn::tabBarController();
  if (!tabs) return;
  // Without a tab bar controller the page is not shown.
  WebPageController::show(*tabs, "/info", text("Ombrel"), std::nullopt, "webview/info");
}

SettingsViewController::Texts SettingsViewController::currentTexts() const {
  const Contact sender = Contact::initWithPrefsPrefix(kSenderPrefix);
  const int level = storedLevel();
  Texts t;
  auto social = [level](SocialNetwork* network, bool allowsPublic) {
    // A network missing from this build yields no description, leaving its label untouched.
    return network ? privacyDescriptionForSocialNetwork(network->name(), network->isSessionValid(),
                                                        level, allowsPublic)
                   : std::nullopt;
  };
  t.facebook = social(SocialNetwork::facebook(), false);
  // Only Twitter allows public contact, so only its text at level 1 is the low one.
  t.twitter = social(SocialNetwork::twitter(), true);
  t.addressBook = privacyDescriptionForContact(sender, level);
  // The padding is part of the compared text, so an unchanged description still compares equal in
  // setRefreshControlsAlpha.
  if (t.addressBook) t.addressBook->text += "\n\n\n\n";
  return t;
}

void SettingsViewController::refreshWithAnimation(bool animated) {
  if (!isViewLoaded()) return;
  // The name updates at once; only the privacy labels take part in the fade.
  senderName_->setText(Contact::initWithPrefsPrefix(kSenderPrefix).name.value_or(std::string()));
  // Every refresh, animated or not, takes a new generation, which cancels the end of any fade
  // still pending.
  const int generation = ++refreshGeneration_;
  if (!animated) {
    refreshInternal();
    return;
  }
  // Only the texts that change fade out; all come back at once with the new texts.
  setRefreshControlsAlpha(0, currentTexts());
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Two animated refreshes 100 ms apart: the first one's callback sees generation 2, not 1, and
  // returns; the second applies the texts.
  RunLoop::main().postAfter(Duration(kRefreshFadeMs), [weak, generation] {
    auto self = std::static_pointer_cast<SettingsViewController>(weak.lock());
    // Also stops if the screen was released during the fade.
    if (!self || generation != self->refreshGeneration_) return;
    self->refreshInternal();
  });
}

void SettingsViewController::setRefreshControlsAlpha(double alpha, const Texts& next) {
  auto fade = [alpha](ui::Label& label, const std::optional<Description>& d) {
    // When fading out, a label whose next text is the same, or which gets no description, keeps
    // showing.
    if (alpha == 0 && (!d || d->text == label.text())) return;
    label.animate({ui::Animation::Property::Alpha, label.alpha(), alpha, kRefreshFadeMs,
                   ui::Animation::Curve::EaseInOut});
  };
  fade(*facebookLabel_, next.facebook);
  fade(*twitterLabel_, next.twitter);
  fade(*addressBookLabel_, next.addressBook);
}

void SettingsViewController::refreshInternal() {
  // Texts are read again here, so changes made during the fade are included.
  const Texts t = currentTexts();
  setTextLabel(*facebookLabel_, t.facebook);
  setTextLabel(*twitterLabel_, t.twitter);
  setTextLabel(*addressBookLabel_, t.addressBook);
  // All three labels snap back to alpha 1, ending any fade still running, including on labels that
  // were never faded.
  for (auto* l : {facebookLabel_.get(), twitterLabel_.get(), addressBookLabel_.get()})
    l->setAlpha(1);
}

}  // namespace qn
