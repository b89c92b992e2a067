/*
 * Runs the searchable friends table. The filter, the excluded user IDs and the search text combine
 * into one store predicate, and newFetchedResultsController fetches QNFriend rows with it,
 * sectioned by trust level when a social network is set and by the activity mark otherwise.
 * Changing the search text drops the current results and, once the view is loaded, fetches again.
 * Cells, selection and deletion all reach a row through friendAt, which checks the index against
 * the live results. updateHelpText picks the footer under the table, and the observers registered
 * in viewDidLoad refresh the data, the help text or the refresh button as notifications arrive.
 */
#include "Controllers/QNFriendPickerController.h"

#include <fmt/format.h>

#include <algorithm>
#include <ctime>

#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/ListSearch.h"
#include "Operations/RegisterContactOperation.h"
#include "Social/SocialNetwork.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Reachability.h"
#include "platform/TextFormat.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/LayoutView.h"

namespace qn {

namespace {
store::Predicate beginsWith(const std::string& key, std::string prefix) {
  return store::Predicate::beginsWith(key, std::move(prefix));
}

// FriendFilter::All adds no condition of its own. It leaves the switch and returns a
// default-constructed predicate.
store::Predicate predicateFor(FriendFilter filter) {
  switch (filter) {
    case FriendFilter::ServiceFriends:
      return store::Predicate::notNil("userID") && store::Predicate::eq("trustLevel", Value(4));
    case FriendFilter::Facebook:
      return beginsWith("externalID", "fb:");
    case FriendFilter::Twitter:
      return beginsWith("externalID", "twitter:");
    case FriendFilter::All:
      break;
  }
  return {};
}
}  // namespace

// Each excluded ID adds its own "userID != id" clause. A non-empty search must match the name or
// the external ID, case folded. For example, the Twitter filter with search "ann" and one excluded
// ID gives: externalID begins "twitter:" AND userID != id AND (name contains "ann" OR externalID
// contains "ann").
store::Predicate QNFriendPickerController::currentSearchPredicate() const {
  auto own = predicateFor(filter);
  for (const auto& id : excludedUserIDs) own = own && store::Predicate::ne("userID", Value(id));
  // No search text and an empty search text are treated the same here: only the filter and the
  // exclusions apply.
  if (!searchText_ || searchText_->empty()) return own;
  return own && (store::Predicate::containsFolded("name", *searchText_) ||
                 store::Predicate::containsFolded("externalID", *searchText_));
}

// The text is stored before the results are invalidated because currentSearchPredicate reads
// searchText_ when the results are next built. The fetch runs now only if the view has loaded.
void QNFriendPickerController::updateSearchText(std::optional<std::string> text) {
  QN_CHECK_MAIN_THREAD();
  searchText_ = std::move(text);
  invalidateResults();
  if (isViewLoaded()) refreshData();
}

// Clearing to nullopt rather than to "" also brings back textWhenEmpty's wait text and the
// non-search branches of updateHelpText.
void QNFriendPickerController::searchDidEnd() {
  QN_CHECK_MAIN_THREAD();
  updateSearchText(std::nullopt);
}

std::unique_ptr<QNFriendPickerController::Results>
QNFriendPickerController::newFetchedResultsController() {
  auto* context = managedObjectContext();
  // Without a managed object context no results are built, so the table has nothing to show.
  if (!context) return nullptr;
  // The section key must match the first sort key below. Otherwise rows of one section would not
  // be contiguous and the sections would split.
  const std::string sectionKey = socialNetwork ? "trustLevel" : "vanityPlateUpdated";
  store::FetchRequest<QNFriend> request(currentSearchPredicate(),
                                        {{sectionKey, false}, {"name", true, true}});
  auto results = std::make_unique<Results>(*context, std::move(request), sectionKey);
  // The controller is the results' delegate, so store changes reach this table.
  results->setDelegate(this);
  return results;
}

// Any level outside 0–4 gets the plain, unlocalized "Friends". This includes the -1 that
// sectionTitle uses for an unparsable section name.
std::string QNFriendPickerController::sectionNameForTrustLevel(long long level) {
  switch (level) {
    case 0:
      return localized("friend_0", "Blocked");
    case 1:
      return localized("friend_1", "Following");
    case 2:
      return localized("friend_2", "Friends");
    case 3:
      return localized("friend_3", "Friends To Invite");
    case 4:
      return localized("friend_4", "Friends With Ombrel");
    default:
      return "Friends";
  }
}

std::string QNFriendPickerController::sectionNameForLastUpdate(const std::string& sectionName) {
  // The section name is the activity mark in seconds since 1970; friends not seen for a
  // long time carry a mark in the year 2000.
  bool inactive = false;
  try {
    // stod throws on text with no number. That case, and a time gmtime_r cannot convert, both
    // leave the section "Active Recently". Only a mark that falls in UTC year 2000, such as
    // 946684800, reads as inactive.
    std::time_t when = static_cast<std::time_t>(std::stod(sectionName));
    std::tm utc{};
    inactive = gmtime_r(&when, &utc) && utc.tm_year + 1900 == 2000;
  } catch (const std::exception&) {
    inactive = false;
  }
  return inactive ? localized("Not Active Recently", "Not Active Recently", "Localizable")
                  : localized("Active Recently", "Active Recently", "Localizable");
}

std::optional<std::string> QNFriendPickerController::sectionTitle(
    const std::string& sectionName) const {
  if (!socialNetwork) return sectionNameForLastUpdate(sectionName);
  long long level = -1;
  try {
    // stoll reads a leading number and ignores any trailing text, so "3x" still gives level 3.
    // Text with no leading number gives -1.
    level = std::stoll(sectionName);
  } catch (const std::exception&) {
    level = -1;
  }
  return sectionNameForTrustLevel(level);
}

std::optional<std::string> QNFriendPickerController::titleForHeader(ui::TableView&, int section) {
  auto* results = fetchedResultsController();
  // The section is checked against the live result count because the header can be asked for while
  // the results are absent or shorter.
  if (!results || section < 0 || static_cast<std::size_t>(section) >= results->numberOfSections())
    return std::nullopt;
  return sectionTitle(results->sectionName(static_cast<std::size_t>(section)));
}

// Icons are tried in order and the first match wins. A userID starting with '*' or '$' takes the
// group icon even if it is the user's own. For "twitter:@ann" the detail is substr(8), "@ann",
// which keeps the "@". An external ID that begins "twitter:" but has no "@" falls through to the
// trust icon. Trust levels above 4 use trust4.png, so level 7 gives "trust4.png". A negative or
// absent level gets no icon.
ui::TableCell QNFriendPickerController::cellForFriend(const QNFriend& row) const {
  ui::TableCell cell;
  cell.style = hasDetail_ ? ui::CellStyle::Subtitle : ui::CellStyle::Default;
  cell.font = ui::Font::system(18);
  cell.text = row.name().value_or("");
  const std::string userID = row.userID().value_or("");
  const std::string externalID = row.externalID().value_or("");
  const auto me = NetworkClient::username();
  if (!userID.empty() && (userID[0] == '*' || userID[0] == '$')) {
    cell.imageName = "trustgroup.png";
  } else if (me && !userID.empty() && userID == *me) {
    cell.imageName = "trustme.png";
  } else if (externalID.starts_with("fb:")) {
    cell.imageName = "fb_icon.png";
  } else if (externalID.starts_with("twitter:@")) {
    cell.imageName = "twitter_icon.png";
    cell.detailText = externalID.substr(8);
  } else if (auto level = row.trustLevel(); level && *level >= 0) {
    cell.imageName = fmt::format("trust{}.png", std::min<long long>(*level, 4));
  }
  return cell;
}

// Negative or out-of-range paths give nullptr instead of indexing past results that may have
// changed since the table last asked.
QNFriend* QNFriendPickerController::friendAt(ui::IndexPath ip) {
  auto* results = fetchedResultsController();
  if (!results || ip.section < 0 || ip.row < 0) return nullptr;
  store::IndexPath path{static_cast<std::size_t>(ip.section), static_cast<std::size_t>(ip.row)};
  if (path.section >= results->numberOfSections() ||
      path.row >= results->numberOfObjects(path.section))
    return nullptr;
  return results->objectAtIndexPath(path);
}

ui::TableCell QNFriendPickerController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  auto* row = friendAt(ip);
  return row ? cellForFriend(*row) : ui::TableCell{};
}

// A row without a contact is reported and the method returns before deselecting it. With no live
// delegate the row is still deselected and nothing else happens.
void QNFriendPickerController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  auto* row = friendAt(ip);
  auto contact = row ? row->contact() : std::nullopt;
  if (!contact) {
    reportNonFatal(fmt::format("Selected null friend at path {}.{}", ip.section, ip.row));
    return;
  }
  if (auto delegate = contactPickerDelegate.lock())
    delegate->contactPickerController(*this, *contact);
  table.deselectRow();
}

void QNFriendPickerController::commitEditing(ui::TableView&, ui::EditingStyle style,
                                             ui::IndexPath ip) {
  // Only the Delete editing style acts. The row is removed from the store and the context is saved
  // at once.
  if (style != ui::EditingStyle::Delete) return;
  auto* row = friendAt(ip);
  if (!row) return;
  auto* context = managedObjectContext();
  context->deleteObject(row);
  MainAppDelegate::saveContext(context);
}

std::optional<std::string> QNFriendPickerController::textWhenEmpty() {
  // While any search text is set, no empty-table text is given. updateHelpText shows the
  // no-matches view instead.
  if (searchText_) return std::nullopt;
  return localized("msg-store-table-empty", "Please wait for Friends List to load.");
}

std::string QNFriendPickerController::noFriendsText() {
  return localized("msg-store-table-nofriends",
                   "You have no friends on Ombrel yet. To make someone a friend, talk to them "
                   "and press Friend on the Talk tab.");
}

bool QNFriendPickerController::friendsListLoaded() {
  // The stored timestamp's presence is the only test: its value is not read.
  return UserDefaults::standard().stringForKey(kFetchContactsTimestampKey).has_value();
}

void QNFriendPickerController::updateHelpText() {
  auto* results = isViewLoaded() ? fetchedResultsController() : nullptr;
  // Only a non-empty search reaches this branch. Its footer is the no-matches view when nothing
  // was fetched and no footer otherwise.
  if (results && searchText_ && !searchText_->empty()) {
    tableView().setTableFooterView(results->fetchedObjectList().empty()
                                       ? makeNoMatchesView(tableView().frame().width)
                                       : nullptr);
    return;
  }
  // This branch covers a social network's list, an empty search text, no results yet, or a friends
  // list not yet downloaded.
  if (socialNetwork || searchText_ || !results || !friendsListLoaded()) {
    // A failure reason is looked for only for the service's own list, with no search and loaded
    // results that are empty. For example, an empty service list while offline shows the offline
    // text with Try Again. Every other case falls back to the base class's help text.
    auto reason = socialNetwork || searchText_ || !results || !results->fetchedObjectList().empty()
                      ? std::nullopt
                      : friendsListFailureText();
    if (reason)
      tableView().setTableFooterView(makeLoadFailedView(*reason));
    else
      BaseFetchedResultsTableController<QNFriend>::updateHelpText();
    return;
  }
  // The list is in: when it names no one but the user, say so rather than wait for it.
  const auto me = NetworkClient::username();
  const auto rows = results->fetchedObjects();
  // When no username is known, every row counts as a friend. Otherwise only rows whose userID
  // differs from the user's count.
  const bool anyFriend = std::any_of(rows.begin(), rows.end(),
                                     [&me](const QNFriend* f) { return !me || f->userID() != me; });
  if (anyFriend)
    tableView().setTableFooterView(nullptr);
  else if (!excludedUserIDs.empty() && !noOthersText.empty())
    tableView().setTableFooterView(createHelpViewWithText(noOthersText));
  else
    tableView().setTableFooterView(noFriendsView ? noFriendsView
                                                 : createHelpViewWithText(noFriendsText()));
}

// Being offline is checked first and overrides any recorded failure. Otherwise the recorded status
// picks the text: none gives no reason, 0 and 200 have their own wordings, and any other code is
// filled in, e.g. 503 gives "…answered with error 503."
std::optional<std::string> QNFriendPickerController::friendsListFailureText() {
  if (!NetworkClient::isOnline())
    return localized("msg-friends-failed-offline",
                     "The Friends List could not be loaded: this computer is not connected to "
                     "the Internet.");
  const auto status = RegisterContactOperation::friendsListFailure();
  if (!status) return std::nullopt;
  if (*status == 0)
    return localized("msg-friends-failed-noanswer",
                     "The Friends List could not be loaded: the Ombrel server did not answer.");
  if (*status == 200)
    return localized("msg-friends-failed-unreadable",
                     "The Friends List could not be loaded: the Ombrel server's answer could "
                     "not be read.");
  return fillNumber(localized("msg-friends-failed-status",
                              "The Friends List could not be loaded: the Ombrel server "
                              "answered with error %d."),
                    *status);
}

std::shared_ptr<ui::View> QNFriendPickerController::makeLoadFailedView(const std::string& reason) {
  const double width = tableView().frame().width;
  // The reason alone: "Please wait" above it would promise a list that is not coming.
  auto help = createHelpViewWithText(
      reason + "\n\n" + localized("msg-friends-failed-retry", "Press Try Again to load it again."));
  auto retry = std::make_shared<ui::Button>();
  retry->setStyle(ui::Button::Style::RoundedRect);
  retry->setIdentifier("friendsTryAgain");
  retry->setTitle(localized("Try Again", "Try Again", "Localizable"));
  // The button sits directly under the help text and is centred. At width 320 its frame is x 80,
  // 160 wide. The container is 50 points taller than the help text, leaving 10 points under the
  // 40-point button.
  const double top = help->frame().height;
  retry->setFrame({width / 2 - 80, top, 160, 40});
  // Until the outcome comes (its notification builds this view anew) the button waits.
  std::weak_ptr<ui::Button> weak = retry;
  retry->addAction(ui::ControlEvent::TouchUpInside, [weak] {
    if (auto button = weak.lock()) {
      button->setEnabled(false);
      button->setTitle(localized("Loading\u2026", "Loading\u2026", "Localizable"));
    }
    // The registration, and the friends download after it, go out again.
    NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));
  });
  auto container = std::make_shared<ui::View>();
  container->setIdentifier("friendsLoadFailed");
  container->setFrame({0, 0, width, top + 50});
  container->setBackgroundColor(help->backgroundColor());
  container->addSubview(help);
  container->addSubview(retry);
  return container;
}

// While the network refreshes, the item shows only a spinner and has no action. Otherwise it is
// the system Refresh item, whose action starts a refresh.
std::optional<ui::BarButtonItem> QNFriendPickerController::refreshButtonForNetwork() const {
  if (!socialNetwork) return std::nullopt;
  ui::BarButtonItem item;
  if (socialNetwork->isRefreshing()) {
    item.showsSpinner = true;
  } else {
    item.system = ui::BarButtonItem::System::Refresh;
    SocialNetwork* network = socialNetwork;
    item.action = [network] { network->refresh(); };
  }
  return item;
}

// The base class's table is wrapped in a layout view with the search field above it. The field's
// action holds the controller weakly so the field does not keep it alive. Editing the field down
// to empty ends the search rather than searching for "".
void QNFriendPickerController::loadView() {
  BaseFetchedResultsTableController<QNFriend>::loadView();
  std::shared_ptr<ui::View> table = view();
  auto container = std::make_shared<ui::LayoutView>();
  searchBar_ = makeSearchField();
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  searchBar_->addAction(ui::ControlEvent::EditingChanged, [weak, bar = searchBar_.get()] {
    auto self = std::static_pointer_cast<QNFriendPickerController>(weak.lock());
    if (!self) return;
    if (bar->text().empty())
      self->searchDidEnd();
    else
      self->filterContentForSearchText(bar->text());
  });
  container->addSubview(searchBar_);
  container->addSubview(table);
  // The list takes whatever height the screen has under the search field.
  container->setLayout([this, list = std::weak_ptr(table)](ui::LayoutView& v) {
    const double w = v.bounds().width, h = v.bounds().height;
    searchBar_->setFrame(searchFieldFrame(w, topInset_));
    const double top = topInset_ + kSearchStripHeight;
    if (auto l = list.lock()) l->setFrame({0, top, w, std::max(0.0, h - top)});
  });
  // This frame is only a starting size. The layout closure places the field and the table from
  // whatever bounds the view later gets.
  container->setFrame({0, 0, 320, 460});
  setLoadedView(container);
}

void QNFriendPickerController::setTopInset(double points) {
  topInset_ = points;
  // Before the view loads, the inset is simply stored, and the layout closure reads it on its
  // first pass.
  if (isViewLoaded()) view()->layoutSubviews();
}

void QNFriendPickerController::viewDidLoad() {
  observers_.add(std::string(kQuarnelFriendsMayHaveChanged),
                 [this](const Notification&) { refreshData(); });
  // An empty list waiting for its friends says whether the computer is offline.
  if (!socialNetwork)
    observers_.add(std::string(kReachabilityChangedNotification),
                   [this](const Notification&) { updateHelpText(); });
  // Lists tied to a social network track that network's refresh state in the bar button instead of
  // watching reachability. hasDetail_ turns on the subtitle style, which shows the handle, only
  // for the Twitter network.
  if (socialNetwork) {
    observers_.add(std::string(kQuarnelSocialNetworkRefreshStarted),
                   [this](const Notification& n) { networkRefreshChanged(n, false); });
    observers_.add(std::string(kQuarnelSocialNetworkRefreshFinished),
                   [this](const Notification& n) { networkRefreshChanged(n, true); });
    setRightBarButtonItem(refreshButtonForNetwork());
    hasDetail_ = socialNetwork == SocialNetwork::twitter();
  }
  refreshData();
}

void QNFriendPickerController::networkRefreshChanged(const Notification& n, bool finished) {
  auto* network = n.objectAs<SocialNetwork*>();
  // Refresh notifications from any other network are ignored.
  if (!network || *network != socialNetwork) return;
  auto item = refreshButtonForNetwork();
  // On a start notification the item is disabled as well as showing the spinner. It is enabled
  // again only when the finish notification arrives.
  if (item) item->enabled = finished;
  setRightBarButtonItem(item);
}

void QNFriendPickerController::viewDidAppear(bool) {
  // The screen name is "friends-picker", or the social network's name followed by "-picker".
  Analytics::shared().screen(
      fmt::format("{}-picker", socialNetwork ? socialNetwork->name() : "friends"));
}

}  // namespace qn
