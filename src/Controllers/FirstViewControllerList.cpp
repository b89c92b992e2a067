// The recent conversations, newest first: each row with its partner, a time, markers, the
// unplayed count and a trust icon or a busy animation; the selection that follows the
// current recipient; deleting a conversation.
#include <fmt/format.h>

#include <algorithm>
#include <any>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "Controllers/MessagesViewController.h"
#include "Operations/DeleteMessageOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/store/ObjectURI.h"
#include "platform/ui/NavigationController.h"

namespace qn {

namespace {

// Used for rows that are groups, are busy or have unplayed messages.
ui::Color blueColor() {
  return ui::Color::rgba(0.25, 0.25, 0.75);
}

// Formats each integer from first to last inclusive. For example, "spinner.{:03}.png" with 0 to 11
// gives twelve names, spinner.000.png to spinner.011.png. fmt::runtime is needed because the
// format string is not a compile-time constant.
std::vector<std::string> frames(const char* format, int first, int last) {
  std::vector<std::string> out;
  for (int i = first; i <= last; ++i) out.push_back(fmt::format(fmt::runtime(format), i));
  return out;
}

}  // namespace

// Without a context there is no results controller, and the table methods then show one empty
// section. The request has no predicate, so it takes every conversation, sorted by endTime
// descending. Setting this screen as delegate routes store changes to the row animations below.
void FirstViewController::makeFetchedResultsController() {
  if (!context_) return;
  store::FetchRequest<Conversation> request({}, {{"endTime", false}});
  results_ = std::make_unique<Results>(*context_, std::move(request));
  results_->setDelegate(this);
}

void FirstViewController::refreshData() {
  QN_CHECK_MAIN_THREAD();
  if (!results_) return;
  store::StoreError error;
  // On failure the error is reported and the table keeps the rows it had.
  if (results_->performFetch(&error))
    v_.tableView->reloadData();
  else
    reportNonFatal(fmt::format("Could not fetch table view: {}", error.text()));
}

int FirstViewController::numberOfSections(ui::TableView&) {
  // At least one section, so the header still shows when there are no conversations.
  return results_ ? std::max<int>(1, static_cast<int>(results_->numberOfSections())) : 1;
}

int FirstViewController::numberOfRows(ui::TableView&, int section) {
  // A missing controller or an out-of-range section gives no rows.
  if (!results_ || section < 0 || static_cast<std::size_t>(section) >= results_->numberOfSections())
    return 0;
  return static_cast<int>(results_->numberOfObjects(static_cast<std::size_t>(section)));
}

std::optional<std::string> FirstViewController::titleForHeader(ui::TableView&, int) {
  return localized("Recent Conversations", "Recent Conversations", "Localizable");
}

ui::TableCell FirstViewController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  ui::TableCell cell;
  cell.style = ui::CellStyle::Subtitle;
  Conversation* c = results_ ? results_->objectAtIndexPath({static_cast<std::size_t>(ip.section),
                                                            static_cast<std::size_t>(ip.row)})
                             : nullptr;
  if (!c) return cell;
  const auto id = c->objectID();
  const auto state = ScreenStateRegistry::shared().conversationState(id);
  const bool submitting = submittingConversation_ == id;
  // A row counts as busy while a message of it loads or plays, or while an upload to it is under
  // way.
  const bool busy = state != ScreenStateRegistry::Idle || submitting;
  const bool selected = selectedConversation_ == id;

  // The selected row's button opens its message list.
  cell.accessory = selected ? ui::CellAccessory::DetailDisclosureButton : ui::CellAccessory::None;
  // Uses the current clock each time the cell is built, so whether the time or the date shows
  // depends on when the row was last reloaded.
  const ConversationDetail detail = formatConversationDetail(
      ConversationRowInput::of(*c), Date::now(), playing_, busy, submitting);
  cell.detailText = displayEmoji(detail.text);
  cell.accessibilityHint = detail.hint;
  cell.text = c->name().value_or("?");
  const bool unplayed = detail.unplayedShown >= 1;
  cell.textColor = c->isGroup() || busy || unplayed ? blueColor() : ui::Color::black();
  cell.detailColor = busy || unplayed ? blueColor() : ui::Color::black();

  // The icon, whatever it shows, is the row's status control.
  cell.imageIsControl = true;
  cell.imageHint = defaultTable("Friend or Block User");
  // A partner never rated is untrusted, as the service holds them and as their sheet says.
  const std::int64_t trust = c->trustLevel().value_or(1);
  // A missing trust level becomes 1, a negative one becomes 1, and anything above 4 becomes 4, so
  // the icon is one of trust1.png to trust4.png; for example, 7 gives trust4.png.
  const std::int64_t level = trust < 0 ? 1 : std::min<std::int64_t>(trust, 4);
  // Icon order: the busy animation, then the user's own conversation, then a group with level 1 or
  // more, then the trust level.
  if (busy) {
    cell.imageName = "playing1.png";
    // A playing row without an upload cycles four frames in 500 ms. A loading or uploading row
    // cycles a twelve-frame spinner in 1000 ms, and uploads use the second spinner set.
    if (state == ScreenStateRegistry::Playing && !submitting) {
      cell.animationImages = frames("playing{}.png", 1, 4);
      cell.animationCycleMs = 500;
    } else {
      cell.animationImages =
          submitting ? frames("spinner2.{:03}.png", 0, 11) : frames("spinner.{:03}.png", 0, 11);
      cell.animationCycleMs = 1000;
    }
  } else if (c->userID() && c->userID() == NetworkClient::username()) {
    cell.imageName = "trustme.png";
  } else if (c->isGroup() && level >= 1) {
    cell.imageName = "trustgroup.png";
    // Replaces the hint set above with "Group Conversation" followed by the unplayed hint.
    cell.accessibilityHint =
        localized("Group Conversation", "Group Conversation", "Localizable") + "; " + detail.hint;
  } else {
    cell.imageName = fmt::format("trust{}.png", level);
  }

  if (selected) {
    cell.accessibilityTraits = ui::kTraitSelected;
    cell.background = ui::Color::rgba(1, 1, 0.7);
  }
  // While nothing is selected, every row is drawn at half opacity.
  cell.alpha = selectedConversation_ ? 1 : 0.5;
  return cell;
}

// Selects and scrolls to the row. Unplayed messages start only when the conversation is idle, so
// tapping a row that is loading or playing does not start it again. No replay is made when there
// is nothing unplayed.
void FirstViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  Conversation* c = results_ ? results_->objectAtIndexPath({static_cast<std::size_t>(ip.section),
                                                            static_cast<std::size_t>(ip.row)})
                             : nullptr;
  if (!c) return;
  const auto id = c->objectID();
  selectConversation(c);
  hideHelpRecipientView();
  table.scrollToRow(ip);
  table.deselectRow();
  if (ScreenStateRegistry::shared().conversationState(id) == ScreenStateRegistry::Idle)
    playUnplayedMessagesInConversation(c, false);
}

// The pushed list holds the conversation's object ID, not the object. Nothing happens outside a
// navigation controller.
void FirstViewController::accessoryButtonTapped(ui::TableView&, ui::IndexPath ip) {
  Conversation* c = results_ ? results_->objectAtIndexPath({static_cast<std::size_t>(ip.section),
                                                            static_cast<std::size_t>(ip.row)})
                             : nullptr;
  auto* nav = navigationController();
  if (!c || !nav) return;
  auto list = std::make_shared<MessagesViewController>(coordinator_);
  list->conversation = c->objectID();
  nav->pushViewController(std::move(list), true);
}

void FirstViewController::imageTapped(ui::TableView&, ui::IndexPath ip) {
  Conversation* c = results_ ? results_->objectAtIndexPath({static_cast<std::size_t>(ip.section),
                                                            static_cast<std::size_t>(ip.row)})
                             : nullptr;
  if (!c) return;
  // Announced as the status control announces it: changeUserState answers.
  std::any userID;
  // A missing or empty user ID is posted as an empty std::any.
  if (auto id = c->userID(); id && !id->empty()) userID = *id;
  NotificationCenter::defaultCenter().post(std::string(kQuarnelChangeUserState), userID);
}

std::optional<std::string> FirstViewController::currentRecipientID() {
  return UserDefaults::standard().stringForKey(kRecipientUserIDKey);
}

// Resolves the stored ID again on each call. If the object is deleted or invalid, the selection is
// dropped and logged, so later calls return null without looking it up.
Conversation* FirstViewController::currentConversation() {
  if (!selectedConversation_ || !context_) return nullptr;
  auto* c = dynamic_cast<Conversation*>(context_->objectWithID(*selectedConversation_));
  if (!c || c->isDeleted() || c->isInvalid()) {
    log("Could not select current conversation: {}",
        store::uriRepresentation(*selectedConversation_));
    selectedConversation_.reset();
    return nullptr;
  }
  return c;
}

void FirstViewController::storeSelection() {
  // Persisted as the object's URI string; the key is removed when nothing is selected.
  if (selectedConversation_)
    UserDefaults::standard().setString(kSelectedConversationKey,
                                       store::uriRepresentation(*selectedConversation_));
  else
    UserDefaults::standard().removeObjectForKey(kSelectedConversationKey);
}

void FirstViewController::clearSelection() {
  selectedConversation_.reset();
  storeSelection();
}

// Returns early for the row already selected, so the notification and the full reload happen only
// on a real change. The whole table reloads because every row's opacity and accessory depend on
// the selection.
void FirstViewController::selectConversation(Conversation* c) {
  QN_CHECK_MAIN_THREAD();
  if (!c || selectedConversation_ == c->objectID()) return;
  selectedConversation_ = c->objectID();
  storeSelection();
  if (auto recipient = c->recipient()) MainAppDelegate::setCurrentRecipient(&*recipient, false);
  updateRecipientButton(true);
  NotificationCenter::defaultCenter().post(std::string(kQuarnelConversationChanged),
                                           *selectedConversation_);
  v_.tableView->reloadData();
}

// A conversation not in the results is only logged.
void FirstViewController::ensureConversationVisible(Conversation* c) {
  if (!c || !results_) return;
  auto path = results_->indexPathForObject(c);
  if (!path) {
    log("Could not find conversation {} to scroll to", store::uriRepresentation(c->objectID()));
    return;
  }
  v_.tableView->scrollToRow({static_cast<int>(path->section), static_cast<int>(path->row)});
}

void FirstViewController::reloadConversationRow(const store::ObjectID& conversation) {
  // Reloads only this conversation's row, and only once the view is loaded.
  if (!results_ || !context_ || !isViewLoaded()) return;
  auto* c = dynamic_cast<Conversation*>(context_->objectWithID(conversation));
  if (!c) return;
  if (auto path = results_->indexPathForObject(c))
    v_.tableView->reloadRows({{static_cast<int>(path->section), static_cast<int>(path->row)}});
}

void FirstViewController::commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) {
  if (style == ui::EditingStyle::Delete) deleteConversationAt(ip);
}

// Collects the message IDs before any object is deleted. The server is then asked to delete them
// and playback is cancelled. The recipient is emptied if this row is selected, and the messages
// and the conversation are deleted from the context and saved. Messages without an ID are not sent
// to the server but are still deleted locally.
void FirstViewController::deleteConversationAt(ui::IndexPath ip) {
  QN_CHECK_MAIN_THREAD();
  Conversation* c = results_ ? results_->objectAtIndexPath({static_cast<std::size_t>(ip.section),
                                                            static_cast<std::size_t>(ip.row)})
                             : nullptr;
  if (!c) return;
  const auto messages = c->messages();
  std::vector<std::string> ids;
  ids.reserve(messages.size());
  for (QNMessage* m : messages)
    if (auto id = m->messageID(); id && !id->empty()) ids.push_back(*id);
  DeleteMessageOperation::deleteMessagesWithIDs(ids);
  NotificationCenter::defaultCenter().post(std::string(kQuarnelCancelPlayback));
  if (selectedConversation_ == c->objectID()) {
    // Empties the recipient; recipientChanged then clears the selection.
    MainAppDelegate::setCurrentRecipient(nullptr, false);
  }
  // The server was told every message is gone: they and their audio go with the conversation.
  for (QNMessage* m : messages) context_->deleteObject(m);
  context_->deleteObject(c);
  MainAppDelegate::saveContext(context_);
}

// A positive delta lengthens the list by lowering listShortBy, which never goes below 0; for
// example, 50 with delta 80 gives 0. When the list shrinks, the selected conversation is scrolled
// back into view.
void FirstViewController::resizeTableViewByHeight(int delta) {
  // Kept as the layout's input, so laying the screen out again keeps the list's height.
  auto& shortBy = v_.adPlacement->listShortBy;
  shortBy = std::max(0.0, shortBy - delta);
  v_.root->layoutSubviews();
  if (delta < 0) ensureConversationVisible(currentConversation());
}

// Opens the batch that controllerDidChangeContent closes, so every row change from one save
// animates together.
void FirstViewController::controllerWillChangeContent(Results&) {
  v_.tableView->beginUpdates();
}

// Each case acts only when the index path it needs is present. A move is shown as a delete at the
// old path and an insert from the right at the new one.
void FirstViewController::didChangeObject(Results&, Conversation*,
                                          std::optional<store::IndexPath> from,
                                          store::ChangeType type,
                                          std::optional<store::IndexPath> to) {
  auto path = [](store::IndexPath p) {
    return ui::IndexPath{static_cast<int>(p.section), static_cast<int>(p.row)};
  };
  auto& t = *v_.tableView;
  switch (type) {
    case store::ChangeType::Insert:
      if (to) t.insertRows({path(*to)});
      break;
    case store::ChangeType::Delete:
      if (from) t.deleteRows({path(*from)});
      break;
    case store::ChangeType::Update:
      if (from) t.reloadRows({path(*from)});
      break;
    case store::ChangeType::Move:
      if (from) t.deleteRows({path(*from)});
      if (to) t.insertRows({path(*to)}, ui::RowAnimation::Right);
      break;
  }
}

void FirstViewController::controllerDidChangeContent(Results&) {
  v_.tableView->endUpdates();
}

}  // namespace qn
