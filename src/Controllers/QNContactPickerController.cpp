/*
 * Builds the picker's root view, a container above a five-item tab bar, and keeps one navigation
 * stack per tab in controllers_. categoryChanged is the single path that swaps the shown stack: it
 * resolves an enabled tab, tints the bar, takes down the old stack with appearance callbacks, gets
 * the new one from currentPicker and stores the index in user defaults. updateSegments runs on
 * each appearance: it enables tabs from categoriesEnabled and prefers the stored tab.
 * Social-network connect and disconnect notifications rerun categoryChanged. Choices reach the
 * delegate from the lists themselves, or through didSelectPerson for address-book people.
 */
#include "Controllers/QNContactPickerController.h"

#include <fmt/format.h>

#include "Classes/ContactUtils.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/GroupsViewController.h"
#include "Controllers/HelpView.h"
#include "Controllers/QNAlternatePeoplePickerController.h"
#include "Controllers/QNFriendPickerController.h"
#include "Operations/ReportErrorOperation.h"
#include "Social/SocialNetwork.h"
#include "Social/SocialNetworkConnectButton.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutView.h"

#include "Controllers/ScreenServices.h"

namespace qn {

namespace {
// The Groups tab: the user's groups, picked as recipients.
std::shared_ptr<ui::ViewController> groupsList(
    std::weak_ptr<QNContactPickerControllerDelegate> delegate) {
  auto list = std::make_shared<GroupsViewController>();
  list->selectable = true;  // still editable: its add button makes a group here too
  // Passed on as a weak pointer, so the groups list does not keep the delegate alive.
  list->contactPickerDelegate = std::move(delegate);
  return list;
}

// Fixed height of the tab bar at the bottom; the container gets the rest.
constexpr double kTabBarHeight = 49;

// Selected-item tints per tab (red, green, blue).
const std::array<ui::Color, QNContactPickerController::kTabCount> kTints = {
    ui::Color::rgba(145 / 255.0, 189 / 255.0, 94 / 255.0), ui::Color::rgba(0.935, 0.735, 0.49),
    ui::Color::rgba(59 / 153.0, 91 / 153.0, 1.0),          ui::Color::rgba(0.2, 0.8, 1.0),
    ui::Color::rgba(145 / 255.0, 189 / 255.0, 94 / 255.0),
};
}  // namespace

std::shared_ptr<QNContactPickerController> QNContactPickerController::pickerWithCategories(
    int mask) {
  // Created on first use and kept in the screen services. Later calls reuse it with its cached
  // stacks and selected tab.
  auto& shared = screenServices("QNContactPickerController::pickerWithCategories").contactPicker;
  if (!shared) shared = std::make_shared<QNContactPickerController>();
  // Per-use settings are reset here, so a previous caller's delegate or search request does not
  // carry over.
  shared->categoriesEnabled = mask;
  shared->contactPickerDelegate.reset();
  shared->activateSearchBar = false;
  return shared;
}

void QNContactPickerController::loadView() {
  auto root = std::make_shared<ui::LayoutView>();
  root->setBackgroundColor(ui::Color::white());
  container_->setIdentifier("tableContainer");
  tabBar_->setIdentifier("categoryTabBar");
  std::vector<ui::TabBarItem> items(kTabCount);
  items[Friends] = {defaultTable("Friends"), "friends-tab.png"};
  items[AddressBookTab] = {defaultTable("Address Book"), "addressbook-tab.png"};
  items[Facebook] = {"Facebook", "facebook-tab.png"};
  items[Twitter] = {"Twitter", "twitter-tab.png"};
  items[Groups] = {defaultTable("My Groups"), "groups-tab.png"};
  tabBar_->setItems(std::move(items));
  tabBar_->setOnSelect([this](int index) {
    // Set before categoryChanged, because that reads the bar's own selected index.
    tabBar_->setSelectedIndex(index);
    categoryChanged();
  });
  root->addSubview(container_);
  root->addSubview(tabBar_);
  // The current tab's list takes the height above the tab bar.
  root->setLayout([this](ui::LayoutView& v) {
    const double w = v.bounds().width, h = v.bounds().height;
    // The height is clamped at zero for a view shorter than the tab bar.
    container_->setFrame({0, 0, w, std::max(0.0, h - kTabBarHeight)});
    tabBar_->setFrame({0, h - kTabBarHeight, w, kTabBarHeight});
    // Keeps the current tab's view filling the container on every layout pass.
    if (current_) current_->view()->setFrame(container_->bounds());
  });
  root->setFrame({0, 0, 320, 568});
  setLoadedView(root);
}

void QNContactPickerController::viewDidLoad() {
  // Reruns categoryChanged so the Facebook and Twitter tabs switch between the not-connected
  // message and the friend list when a session starts or ends.
  auto changed = [this](const Notification&) { categoryChanged(); };
  observers_.add(std::string(kQuarnelSocialNetworkConnected), changed);
  observers_.add(std::string(kQuarnelSocialNetworkDisconnected), changed);
}

// Bit i of categoriesEnabled enables tab i. The bar's own tab is kept if enabled, otherwise the
// first enabled one is used, and 0 when none is. With mask 0x14 (Facebook and Groups) and the bar
// on 0, the result is 2.
int QNContactPickerController::selectedIndex() const {
  int selected = tabBar_->selectedIndex();
  if (selected >= 0 && selected < kTabCount && (categoriesEnabled & (1 << selected)))
    return selected;
  for (int i = 0; i < kTabCount; ++i)
    if (categoriesEnabled & (1 << i)) return i;
  return 0;
}

void QNContactPickerController::updateSegments() {
  // Forces loadView, which sets the tab items read below.
  view();
  const auto stored = UserDefaults::standard().integerForKey(kRecipientPickerCategoryKey);
  auto items = tabBar_->items();
  int show = -1;
  for (int i = 0; i < kTabCount; ++i) {
    items[static_cast<std::size_t>(i)].enabled = (categoriesEnabled & (1 << i)) != 0;
    if (show < 0 && items[static_cast<std::size_t>(i)].enabled) show = i;
  }
  // The stored tab wins only while it is still enabled: stored 3 with mask 0x03 falls back to 0.
  if (stored >= 0 && stored < kTabCount && (categoriesEnabled & (1 << stored)))
    show = static_cast<int>(stored);
  tabBar_->setItems(std::move(items));
  // With an empty mask this selects tab 0 even though it is disabled.
  tabBar_->setSelectedIndex(std::max(show, 0));
  categoryChanged();
}

void QNContactPickerController::categoryChanged() {
  QN_CHECK_MAIN_THREAD();
  view();
  const int index = selectedIndex();
  // selectedIndex always returns 0 to 4, so kTints is indexed in range.
  tabBar_->setSelectedTint(kTints[static_cast<std::size_t>(index)]);
  takeDownCurrent();
  current_ = currentPicker();
  if (current_) {
    adopt(*current_);
    current_->view()->setFrame(container_->bounds());
    current_->beginAppearanceTransition(true, false);
    container_->addSubview(current_->view());
    current_->endAppearanceTransition();
  }
  // Stores the resolved tab, not the bar's raw index.
  UserDefaults::standard().setInteger(kRecipientPickerCategoryKey, index);
}

// The tab leaving the container hears that it disappeared, so it appears afresh when shown
// again.
void QNContactPickerController::takeDownCurrent() {
  if (current_) current_->beginAppearanceTransition(false, false);
  // Iterates over a copy, because removing a view changes the container's subview list.
  for (auto child : std::vector(container_->subviews())) child->removeFromSuperview();
  if (current_) {
    current_->endAppearanceTransition();
    disown(*current_);
  }
}

std::shared_ptr<ui::NavigationController> QNContactPickerController::wrap(
    std::shared_ptr<ui::ViewController> root) {
  ui::BarButtonItem cancel;
  cancel.system = ui::BarButtonItem::System::Cancel;
  // The Cancel action holds the picker weakly, so a stack does not keep the picker alive.
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Cancel closes the picker without telling the delegate.
  cancel.action = [weak] {
    if (auto self = weak.lock()) static_cast<QNContactPickerController&>(*self).dismiss();
  };
  root->setLeftBarButtonItem(cancel);
  return std::make_shared<ui::NavigationController>(std::move(root));
}

// A bare page with one multi-line label, used for a missing permission and an unconnected network.
std::shared_ptr<ui::ViewController> QNContactPickerController::messageController(
    const std::string& text, const std::string& title) {
  auto vc = std::make_shared<ui::ViewController>();
  auto label = std::make_shared<ui::Label>();
  label->setIdentifier("message");
  label->setNumberOfLines(0);
  label->setFrame({20, 40, 280, 120});
  label->setText(text);
  vc->view()->addSubview(label);
  vc->setTitle(title);
  return vc;
}

// The Address Book, Facebook and Twitter slots are re-resolved on every call, since permission and
// sessions can change. Friends and Groups stacks are built once and reused until viewDidDisappear
// clears them.
std::shared_ptr<ui::NavigationController> QNContactPickerController::currentPicker() {
  const int index = selectedIndex();
  auto& kept = controllers_[static_cast<std::size_t>(index)];
  switch (index) {
    case AddressBookTab:
      kept = controllerForContacts();
      return kept;
    case Facebook:
      kept = controllerForSocialNetwork(SocialNetwork::facebook(), "Facebook", Facebook);
      return kept;
    case Twitter:
      kept = controllerForSocialNetwork(SocialNetwork::twitter(), "Twitter", Twitter);
      return kept;
    case Groups:
      if (!kept) {
        auto groups = groupsList(contactPickerDelegate);
        groups->setTitle(defaultTable("My Groups"));
        kept = wrap(groups);
      }
      return kept;
    default:
      break;
  }
  if (!kept) {
    auto friends = std::make_shared<QNFriendPickerController>();
    friends->filter = FriendFilter::ServiceFriends;
    friends->contactPickerDelegate = contactPickerDelegate;
    friends->setTitle(defaultTable("Ombrel Friends"));
    // 0x03 covers the Friends and Address Book tabs; the help view is attached when either one is
    // enabled.
    if (categoriesEnabled & 0x03) {
      auto help = makeHelpView(localized("msg-no-friends",
                                         "Only you so far. Pick someone from your Address Book "
                                         "to invite them, or wait for your friends to join."),
                               container_->frame().width);
      help->setIdentifier("noFriendsView");
      friends->noFriendsView = help;
    }
    kept = wrap(friends);
  }
  return kept;
}

std::shared_ptr<ui::NavigationController> QNContactPickerController::controllerForSocialNetwork(
    SocialNetwork* network, std::string_view fallbackName, int tab) {
  auto& existing = controllers_[static_cast<std::size_t>(tab)];
  // While connected, a stack whose top is already a friend list is reused; a stack showing the
  // not-connected message is replaced.
  if (network && network->isSessionValid()) {
    if (existing && dynamic_cast<QNFriendPickerController*>(existing->topViewController()))
      return existing;
    auto list = std::make_shared<QNFriendPickerController>();
    list->filter = tab == Facebook ? FriendFilter::Facebook : FriendFilter::Twitter;
    list->contactPickerDelegate = contactPickerDelegate;
    list->socialNetwork = network;
    list->setTitle(network->name());
    list->beginMassUpdate();
    return wrap(list);
  }
  // The network's own name when there is one, else the caller's fallback; it is used in the
  // message, the title and the analytics screen name.
  const std::string name = network ? network->name() : std::string(fallbackName);
  auto vc = messageController(fillFormat(localized("You are not connected to %@.",
                                                   "You are not connected to %@.", "Localizable"),
                                         name),
                              name);
  if (network) {
    auto button = std::make_shared<SocialNetworkConnectButton>();
    button->setIdentifier("connect");
    button->setFrame({60, 180, 200, 50});
    button->awakeFromNib();
    button->setNetwork(network);
    // The tab itself is not rebuilt here; that happens when the connected notification reruns
    // categoryChanged.
    button->addAction(ui::ControlEvent::TouchUpInside, [network] { network->connect(); });
    vc->view()->addSubview(button);
  }
  Analytics::shared().screen(name + "-notconnected");
  return wrap(vc);
}

std::shared_ptr<ui::NavigationController> QNContactPickerController::controllerForContacts() {
  auto& existing = controllers_[AddressBookTab];
  // A denied status builds a fresh message stack on each call and logs the event.
  switch (ContactUtils::getAddressBookAuthorizationStatus()) {
    case AddressBook::Denied: {
      Analytics::shared().event("contacts", "auth", "denied");
      ReportErrorOperation::logError();
      return wrap(messageController(
          localized("msg-no-contact-permission",
                    "Ombrel may not read your address book. Allow it in your settings, then "
                    "open this tab again."),
          ""));
    }
    case AddressBook::NotDetermined: {
      Analytics::shared().event("contacts", "auth", "request");
      std::weak_ptr<ui::ViewController> weak = weak_from_this();
      // The granted flag is ignored: categoryChanged asks for the status again and builds the
      // matching stack.
      ContactUtils::requestAddressBookAccess([weak](bool) {
        if (auto self = weak.lock())
          static_cast<QNContactPickerController&>(*self).categoryChanged();
      });
      // Can be null before the first list exists, so the container stays empty until the request
      // answers.
      return existing;
    }
    default:
      break;
  }
  // An address-book list already on top is kept, with its loaded rows.
  if (existing && dynamic_cast<QNAlternatePeoplePickerController*>(existing->topViewController()))
    return existing;
  auto list = std::make_shared<QNAlternatePeoplePickerController>();
  list->setTitle(defaultTable("Address Book"));
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Holds the picker weakly; a choice made after the picker is gone is dropped.
  list->onSelectPerson = [weak](const Person& person) {
    if (auto self = weak.lock())
      static_cast<QNContactPickerController&>(*self).didSelectPerson(person);
  };
  return wrap(list);
}

void QNContactPickerController::didSelectPerson(const Person& person) {
  QN_CHECK_MAIN_THREAD();
  // Turns the address-book person into a Contact. Without a live delegate the choice goes nowhere,
  // and the picker does not dismiss itself.
  Contact contact = ContactUtils::newContactForPerson(person);
  if (auto delegate = contactPickerDelegate.lock())
    delegate->contactPickerController(*this, contact);
}

void QNContactPickerController::viewWillAppear(bool) {
  // Every appearance rebuilds the tab state from the current mask and stored tab.
  updateSegments();
}

void QNContactPickerController::viewDidAppear(bool) {
  // Without a current stack this returns before the flag is cleared, so the request stays pending.
  if (!activateSearchBar || !current_) return;
  auto* top = current_->topViewController();
  if (auto* list = dynamic_cast<QNFriendPickerController*>(top)) {
    if (list->searchBar()) list->searchBar()->becomeFirstResponder();
  } else if (auto* people = dynamic_cast<QNAlternatePeoplePickerController*>(top);
             people && people->isViewLoaded()) {
    people->searchField().becomeFirstResponder();
  }
  activateSearchBar = false;
  // Logged whenever a focus was requested, even if no top list matched.
  Analytics::shared().event("contacts", "search");
}

void QNContactPickerController::viewDidDisappear(bool) {
  takeDownCurrent();
  current_.reset();
  // The Address Book slot is not cleared here; controllerForContacts checks its top controller on
  // each call anyway.
  controllers_[Friends].reset();
  controllers_[Facebook].reset();
  controllers_[Twitter].reset();
  // The groups list watches the main context: built anew each time, it also shows groups
  // the download stored meanwhile.
  controllers_[Groups].reset();
}

}  // namespace qn
