/*
 * Lists one conversation's messages in timestamp order in pages, with a "Load More ..." row after
 * a full page, and runs the toolbar actions on the selected row. A tap always cancels playback. A
 * message that was playing is marked played; any other is set Loading and, after kPlayDelay,
 * posted again as a replayed received message. Loading and playing come from ScreenStateRegistry,
 * whose observer redraws the table and is removed in the destructor. Delete, favourite, friend and
 * export resolve the selected object ID again each time, and a delete tells the service before the
 * coordinator, or failing that the store, removes the message.
 */
#include "Controllers/MessagesViewController.h"

#include <ctime>

#include "Classes/ContactUtils.h"
#include "Classes/Conversation.h"
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/QNMessageXML.h"
#include "Classes/QNUIUtils.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/MessageExporter.h"
#include "Controllers/ScreenStateRegistry.h"
#include "Controllers/TabBarHost.h"
#include "Operations/DeleteMessageOperation.h"
#include "platform/Alerts.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/NavigationController.h"

namespace qn {

namespace {

std::string mediumDateTime(Date when) {
  // strftime returns the length written, or 0 when the text would not fit the buffer, in which
  // case the result is empty; %e pads a one-digit day with a space.
  const auto t = static_cast<std::time_t>(when.secondsSince1970);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%b %e, %Y %H:%M:%S", &tm);
  return std::string(buf, n);
}

// Formats the pattern once per number, both ends included: ("spinner.{:03}.png", 0, 11) gives
// spinner.000.png to spinner.011.png, twelve frames. fmt::runtime is needed because the pattern is
// not a compile-time constant.
std::vector<std::string> frames(const char* pattern, int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.push_back(fmt::format(fmt::runtime(pattern), i));
  return out;
}

// Every action's missing selection is counted under the one label "noselected", whatever the text
// shown.
void noSelection(std::string_view key, std::string_view english) {
  Analytics::shared().event("messages", "alert", "noselected");
  NetworkClient::showAlertWithMsg(localized(key, english));
}

}  // namespace

MessagesViewController::MessagesViewController(CoordinatorSource coordinator)
    : coordinator_(std::move(coordinator)) {}

MessagesViewController::~MessagesViewController() {
  // Only set once viewDidLoad has registered the observer.
  if (stateObserver_) ScreenStateRegistry::shared().removeObserver(stateObserver_);
}

// --- Fetch and paging ---

store::FetchRequest<QNMessage> MessagesViewController::fetchRequest() {
  auto* context = managedObjectContext();
  auto* c = conversation && context ? context->objectWithID(*conversation) : nullptr;
  // A conversation gone meanwhile lists nothing rather than every message.
  store::Predicate p = c ? store::Predicate::eq("conversation", c)
                         : store::Predicate::eq("messageID", Value(std::string()));
  // The limit is fetchLimit(); hasMoreRows treats a limit of 0 as no paging.
  return store::FetchRequest<QNMessage>(std::move(p), {{"timestamp", false}}, fetchLimit());
}

std::unique_ptr<MessagesViewController::Results>
MessagesViewController::newFetchedResultsController() {
  auto* context = managedObjectContext();
  if (!context) return nullptr;
  auto results = std::make_unique<Results>(*context, fetchRequest(), "");
  results->setDelegate(this);
  return results;
}

std::size_t MessagesViewController::fetchedCount() {
  auto* results = fetchedResultsController();
  return results ? results->fetchedObjectList().size() : 0;
}

bool MessagesViewController::hasMoreRows() {
  // A full page counts as more: with a limit of 20 and 20 fetched, "Load More ..." shows even when
  // exactly 20 messages exist; a limit of 0 never shows it.
  return fetchLimit() > 0 && fetchedCount() == fetchLimit();
}

void MessagesViewController::loadMoreRows() {
  QN_CHECK_MAIN_THREAD();
  // The page goes up and the results are invalidated before refreshData, so the reload is fetched
  // again rather than read from the old results.
  ++pageNumber;
  invalidateResults();
  refreshData();
}

QNMessage* MessagesViewController::messageForIndexPath(ui::IndexPath ip) {
  auto* results = fetchedResultsController();
  // The "Load More ..." row, any other section and any row past the fetched list give nullptr,
  // which cellForRow and didSelectRow read as that row.
  if (!results || ip.section != 0 || ip.row < 0 ||
      static_cast<std::size_t>(ip.row) >= fetchedCount())
    return nullptr;
  return results->objectAtIndexPath({0, static_cast<std::size_t>(ip.row)});
}

QNMessage* MessagesViewController::selectedMessage() {
  auto id = selectedObject();
  auto* context = managedObjectContext();
  // Resolved on each call, so a message deleted since it was selected reads as no selection.
  auto* m = id && context ? dynamic_cast<QNMessage*>(context->objectWithID(*id)) : nullptr;
  return m && !m->isDeleted() ? m : nullptr;
}

int MessagesViewController::numberOfRows(ui::TableView& table, int section) {
  // One extra row for "Load More ..." when a page is full.
  return BaseFetchedResultsTableController::numberOfRows(table, section) + (hasMoreRows() ? 1 : 0);
}

// --- Rows ---

std::string MessagesViewController::headerTitle() const {
  return localized("Recent Messages", "Recent Messages", "Localizable");
}

std::optional<std::string> MessagesViewController::titleForHeader(ui::TableView&, int) {
  return headerTitle();
}

ui::TableCell MessagesViewController::cellForMessage(const QNMessage& m, int clientState,
                                                     bool selected) {
  ui::TableCell cell;
  cell.style = ui::CellStyle::Subtitle;
  // The partner: whom a sent message went to (its conversation's name, which the service
  // resolved, before the address the user typed), who sent (or which group got) a received one.
  std::string name;
  if (m.originated() && m.conversation()) name = m.conversation()->name().value_or("");
  const auto partner = m.originated() ? m.recipient() : QNMessageXML::replyToContact(m);
  if (name.empty() && partner) name = partner->name.value_or("");
  cell.text = ContactUtils::stripEmojisFromString(name);
  cell.detailText = mediumDateTime(QNMessageXML::whenCreated(m));
  auto hint = [](std::string_view text) { return localized(text, text, "Localizable"); };
  QNMessageAudio* audio = m.audio();
  // The order decides the icon. A loading or playing state wins unless the message is a favourite;
  // the star wins over unplayed, missing audio and the sent arrow. A favourite that is playing
  // shows the star, not the animation.
  if (clientState != ScreenStateRegistry::Idle && !m.favorite()) {
    const bool playing = clientState == ScreenStateRegistry::Playing;
    cell.imageName = playing ? "playing.png" : "spinner.000.png";
    cell.animationImages =
        playing ? frames("playing{}.png", 1, 4) : frames("spinner.{:03}.png", 0, 11);
    // Four playing frames cycle every 500 ms; twelve spinner frames cycle every second.
    cell.animationCycleMs = playing ? 500 : 1000;
  } else if (m.favorite()) {
    cell.imageName = "star-gold.png";
    cell.accessibilityHint = hint("Favorited");
  } else if (m.unplayedConversation()) {
    cell.imageName = "unread.png";
    cell.accessibilityHint = hint("Unplayed");
  } else if (audio && !audio->audioData()) {
    cell.imageName = "missing-icon.png";
    cell.accessibilityHint = hint("Missing");
  } else if (m.originated()) {
    cell.imageName = "arrow-upright.png";
  } else {
    // Heard: no icon, the text keeps its place.
    cell.imageName = "";
    cell.accessibilityHint = hint("Unread");
  }
  if (selected) {
    cell.accessibilityTraits = ui::kTraitSelected;
    cell.background = ui::Color::rgba(1, 1, 0.75);
  }
  return cell;
}

ui::TableCell MessagesViewController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  QNMessage* m = messageForIndexPath(ip);
  if (!m) {
    ui::TableCell more;
    more.text = localized("Load More ...", "Load More ...", "Localizable");
    more.textColor = ui::Color::rgba(0, 0, 1);
    more.alignment = ui::TextAlignment::Right;
    return more;
  }
  // Each row's state is read from the registry by object ID, so a change there shows after the
  // observer's reload.
  const auto state = ScreenStateRegistry::shared().messageState(m->objectID());
  return cellForMessage(*m, state, selectedObject() == m->objectID());
}

// --- Tap: play or stop ---

void MessagesViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  table.deselectRow();
  // Both selections are cleared first and set again only for a message, so a tap on "Load More
  // ..." leaves nothing selected.
  setSelectedObject(std::nullopt);
  QNMessage* m = messageForIndexPath(ip);
  if (!m) {
    loadMoreRows();
    return;
  }
  const auto id = m->objectID();
  // Read before the cancel: the cancel sets every message idle at once.
  const bool wasPlaying =
      ScreenStateRegistry::shared().messageState(id) == ScreenStateRegistry::Playing;
  // Posted on every tap: tapping a playing message stops it, and tapping another stops the first
  // before the new one is queued.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  if (wasPlaying) {
    // Stopped after it was heard: it counts as heard, with the badge and the service told.
    if (auto* coordinator = coordinator_ ? coordinator_() : nullptr; coordinator && m->messageID())
      coordinator->markPlayed(*m->messageID());
  } else {
    // Set Loading now so the spinner shows at once. The weak pointer means a closed screen plays
    // nothing, and the object ID lets playMessage drop a message deleted during the delay.
    ScreenStateRegistry::shared().setState(*m, ScreenStateRegistry::Loading);
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    RunLoop::main().postAfter(kPlayDelay, [weak, id] {
      if (auto self = weak.lock()) static_cast<MessagesViewController&>(*self).playMessage(id);
    });
  }
  setSelectedObject(id);
  table.reloadData();
}

void MessagesViewController::playMessage(const store::ObjectID& message) {
  QN_CHECK_MAIN_THREAD();
  auto* context = managedObjectContext();
  auto* m = context ? dynamic_cast<QNMessage*>(context->objectWithID(message)) : nullptr;
  // A message that is gone, deleted or without a message ID posts nothing; otherwise the
  // received-message notification carries the message, its ID and isReplay as the string "true".
  const auto id = m && !m->isDeleted() ? m->messageID() : std::nullopt;
  if (!id) return;
  NotificationCenter::defaultCenter().post(
      std::string(kQuarnelMessageReceived), m,
      Dictionary{{std::string(kMsgIDKey), Value(*id)}, {"isReplay", Value("true")}});
}

// --- Deleting ---

void MessagesViewController::deleteMessage(QNMessage* m) {
  if (!m) return;
  // The service is told first: a message whose audio never came would otherwise be listed
  // again by the next run.
  if (auto id = m->messageID(); id && !id->empty())
    DeleteMessageOperation::deleteMessagesWithIDs({*id});
  // With a coordinator, it removes the message; without one, the controller deletes it from its
  // own context and saves.
  if (auto* coordinator = coordinator_ ? coordinator_() : nullptr) {
    coordinator->deleteMessage(m);
    return;
  }
  auto* context = managedObjectContext();
  context->deleteObject(m);
  MainAppDelegate::saveContext(context);
}

void MessagesViewController::commitEditing(ui::TableView&, ui::EditingStyle style,
                                           ui::IndexPath ip) {
  // Only the Delete style acts, and a "Load More ..." row resolves to nullptr, which deleteMessage
  // ignores.
  if (style == ui::EditingStyle::Delete) deleteMessage(messageForIndexPath(ip));
}

void MessagesViewController::deleteSelectedMessage() {
  QN_CHECK_MAIN_THREAD();
  if (!selectedMessage()) {
    // The desktop's ways to delete a row, where a phone swipes it away.
    noSelection("alert-msgdelete-nosel-desktop",
                "You must select a message to delete first.\n\nYou can also delete a message or "
                "a conversation by right-clicking it and choosing Delete, or by selecting it and "
                "pressing the Delete key.");
    return;
  }
  // Counted when the question opens, whatever the answer.
  Analytics::shared().event("messages", "action", "delete");
  Alert alert;
  alert.title = localized("Alert", "Alert", "Localizable");
  alert.message =
      localized("alert-msgdelete-prompt", "Are you sure you want to delete this message?");
  alert.buttons = {localized("Cancel", "Cancel", "Localizable"),
                   localized("Delete", "Delete", "Localizable")};
  alert.cancelButtonIndex = 0;
  // The callback below acts only on index 1, the Delete button.
  alert.destructiveButtonIndex = 1;
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  AlertPresenter::shared().show(std::move(alert), [weak](int index) {
    // After the screen is gone the weak pointer is empty and the answer does nothing.
    auto self = std::static_pointer_cast<MessagesViewController>(weak.lock());
    if (!self || index != 1) return;
    // Still selected: the message may have gone while the question was open.
    if (QNMessage* m = self->selectedMessage()) self->deleteMessage(m);
  });
}

// --- Favourite, friend, export ---

void MessagesViewController::favoriteSelectedMessage() {
  QN_CHECK_MAIN_THREAD();
  QNMessage* m = selectedMessage();
  if (!m) {
    noSelection("alert-favorites-nosel", "You must select a message to favorite first.");
    return;
  }
  Analytics::shared().event("messages", "action", "favorite");
  // Toggles the flag, saves the whole context and reloads so the star shows or goes at once.
  m->setFavorite(!m->favorite());
  MainAppDelegate::saveContext(managedObjectContext());
  tableView().reloadData();
}

// Decides whether the toolbar offers Friend/Block.
bool MessagesViewController::isGroupConversation() {
  auto* context = managedObjectContext();
  auto* c = conversation && context
                ? dynamic_cast<Conversation*>(context->objectWithID(*conversation))
                : nullptr;
  return c && c->isGroup();
}

void MessagesViewController::friendSelectedMessage() {
  QN_CHECK_MAIN_THREAD();
  QNMessage* m = selectedMessage();
  // A message the user sent is refused with the same alert as no selection, since there is no one
  // else to friend.
  if (!m || m->originated()) {
    noSelection("alert-msgfriend-nosel",
                "Select a message from a user whom you wish to friend or block.");
    return;
  }
  Analytics::shared().event("messages", "action", "friend");
  const auto partner = QNMessageXML::replyToContact(*m);
  // A reply-to contact without a user ID returns silently, after the event was already counted.
  if (!partner || !partner->userID) return;
  // Where the user stands towards the partner now, as the conversation's row shows it: every
  // change updates the conversation, while the message keeps the level it arrived with.
  const Conversation* c = m->conversation();
  const auto trust = c && c->trustLevel() ? c->trustLevel() : m->trustLevel();
  // A trust level missing from both the conversation and the message is passed as 0.
  FirstViewController::presentFriendStatus(*partner->userID, partner->name.value_or(""),
                                           static_cast<int>(trust.value_or(0)), partner->isGroup);
}

void MessagesViewController::exportSelectedMessage() {
  QN_CHECK_MAIN_THREAD();
  QNMessage* m = selectedMessage();
  if (!m) {
    noSelection("alert-msgexport-nosel", "You must select a message to export first.");
    return;
  }
  Analytics::shared().event("messages", "action", "export");
  MessageExporter::instance().exportMessage(m);
}

// --- Held press: reply to the sender ---

std::optional<std::string> MessagesViewController::longPressTitle(ui::TableView&,
                                                                  ui::IndexPath ip) {
  QNMessage* m = messageForIndexPath(ip);
  // No title for sent messages or the "Load More ..." row.
  if (!m || m->originated()) return std::nullopt;
  return localized("Reply to sender", "Reply to sender", "Localizable");
}

void MessagesViewController::didLongPressRow(ui::TableView&, ui::IndexPath ip) {
  log("handleLongPress");
  QNMessage* m = messageForIndexPath(ip);
  if (!m || m->originated()) return;
  const auto partner = QNMessageXML::replyToContact(*m);
  if (!partner) return;
  // The resolution may ask the service: it runs on the next turn behind the overlay, and the
  // resolution takes the overlay away when it is done.
  if (auto* root = qn::tabBarController(); root && root->isViewLoaded())
    QNUIUtils::fadeInOverlay(root->view());
  // The contact is copied into the task, so it does not depend on the message still existing on
  // the next turn.
  RunLoop::main().post([contact = *partner] { MainAppDelegate::shared().resolveContact(contact); });
  // The screen is popped at once, without waiting for the resolution.
  if (auto* nav = navigationController()) nav->popViewController(true);
  Analytics::shared().event("messages", "action", "longpress");
}

// --- View ---

void MessagesViewController::viewDidLoad() {
  BaseFetchedResultsTableController::viewDidLoad();
  // Reset on each load, so a reloaded view starts at the first page again.
  pageNumber = 1;
  // A paged list reloads whole after each change batch: an arrival or a deletion changes the
  // message rows and the "Load More ..." row together, which row-by-row changes cannot say.
  if (fetchLimit() > 0) beginMassUpdate();
  auto* context = managedObjectContext();
  if (auto* c = conversation && context
                    ? dynamic_cast<Conversation*>(context->objectWithID(*conversation))
                    : nullptr)
    setTitle(ContactUtils::stripEmojisFromString(c->name().value_or("")));
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Loading and playing live in the registry, not the store: redraw when they change.
  stateObserver_ = ScreenStateRegistry::shared().addObserver([weak](const store::ObjectID&) {
    if (auto self = weak.lock(); self && self->isViewLoaded())
      static_cast<MessagesViewController&>(*self).tableView().reloadData();
  });
}

void MessagesViewController::viewWillAppear(bool animated) {
  // Shown before the base class runs its own appearance.
  if (auto* nav = navigationController()) nav->setNavigationBarHidden(false, animated);
  BaseFetchedResultsTableController::viewWillAppear(animated);
}

void MessagesViewController::viewDidAppear(bool animated) {
  Analytics::shared().screen("messages");
  // Rebuilt on every appearance, so the Friend/Block button follows whether the conversation is a
  // group.
  showToolbarItemsAnimated(animated);
  BaseFetchedResultsTableController::viewDidAppear(animated);
}

void MessagesViewController::viewWillDisappear(bool animated) {
  // Hidden on the way out so the next screen does not keep this toolbar.
  if (auto* nav = navigationController()) nav->setToolbarHidden(true, animated);
  BaseFetchedResultsTableController::viewWillDisappear(animated);
}

void MessagesViewController::showToolbarItemsAnimated(bool animated) {
  std::weak_ptr<ui::ViewController> weak = weak_from_this();
  // Wraps a member action in a weak capture, so a toolbar tap after the screen is gone does
  // nothing.
  auto call = [weak](void (MessagesViewController::*action)()) {
    return [weak, action] {
      if (auto self = weak.lock()) (static_cast<MessagesViewController&>(*self).*action)();
    };
  };
  // The label serves as both the visible title and the accessibility label.
  auto item = [](std::string image, std::string label, std::function<void()> action) {
    ui::BarButtonItem b;
    b.image = std::move(image);
    b.title = label;
    b.accessibilityLabel = std::move(label);
    b.action = std::move(action);
    return b;
  };
  ui::BarButtonItem space;
  space.system = ui::BarButtonItem::System::FlexibleSpace;
  ui::BarButtonItem trash;
  trash.system = ui::BarButtonItem::System::Trash;
  trash.accessibilityLabel = localized("Delete", "Delete", "Localizable");
  trash.identifier = "delete";
  trash.action = call(&MessagesViewController::deleteSelectedMessage);
  // The flexible spaces spread the buttons out: Delete, Favorite, Friend/Block in groups only,
  // then Export at the end.
  std::vector<ui::BarButtonItem> items{trash, space};
  items.push_back(item("star-icon.png", localized("Favorite", "Favorite", "Localizable"),
                       call(&MessagesViewController::favoriteSelectedMessage)));
  items.back().identifier = "favorite";
  items.push_back(space);
  if (isGroupConversation()) {
    items.push_back(item("favorite-icon.png",
                         localized("Friend/Block", "Friend/Block", "Localizable"),
                         call(&MessagesViewController::friendSelectedMessage)));
    items.back().identifier = "friend";
    items.push_back(space);
  }
  ui::BarButtonItem share;
  share.system = ui::BarButtonItem::System::Action;
  share.accessibilityLabel = localized("Export", "Export", "Localizable");
  share.identifier = "export";
  share.action = call(&MessagesViewController::exportSelectedMessage);
  items.push_back(share);
  setToolbarItems(std::move(items));
  if (auto* nav = navigationController()) nav->setToolbarHidden(false, animated);
}

}  // namespace qn
