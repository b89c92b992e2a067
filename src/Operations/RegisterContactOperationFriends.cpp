// The merge of a friends list into the QNFriend rows.
#include <algorithm>

#include "Classes/ContactResolution.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/FriendIndex.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Clock.h"
#include "platform/NotificationCenter.h"
#include "platform/OperationQueue.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"
#include "platform/XmlDocument.h"

namespace qn {

namespace {
constexpr double kStaleFriendSeconds = 2592000;  // 30 days

// Friends of the service not seen for 30 days sort below every active one.
void markStaleFriends(store::ObjectContext& context) {
  const Date now = Date::fromSysTime(Clock::shared().wallNow());
  auto stale =
      store::Predicate::isNil("externalID") &&
      store::Predicate::lt("lastUpdated", Value(Date{now.secondsSince1970 - kStaleFriendSeconds}));
  for (auto* row : context.fetch(store::FetchRequest<QNFriend>(stale)))
    row->setVanityPlateUpdated(Date{kSecondsFrom1970To2001 - 1.0});
}

// Fills `row` from `resolution` unless the row is as new; the row when it changed.
QNFriend* applyResolution(QNFriend* row, const ContactResolution& resolution) {
  if (auto stored = row->lastUpdated()) {
    // An absent check-in is never newer.
    if (!resolution.lastCheckin || !(*resolution.lastCheckin > *stored)) return nullptr;
  }
  row->setUserID(resolution.userID);
  row->setExternalID(resolution.externalID);
  row->setName(resolution.name);
  row->setTrustLevel(resolution.senderTrustLevel);
  row->setLastUpdated(resolution.lastCheckin);
  const Contact& contact = resolution;
  auto current = row->contact();
  if (!current || !contact.isEqualToContact(*current)) row->setContact(contact);
  row->setVanityPlateUpdated(Date{kSecondsFrom1970To2001});
  return row;
}

// The same for a list: the rows are looked up in `index`, which follows their new IDs.
QNFriend* updateFriend(const ContactResolution& resolution, FriendIndex& index) {
  QNFriend* row = index.find(resolution.userID, resolution.externalID);
  if (!row) row = index.insert();
  const auto userID = row->userID(), externalID = row->externalID();
  QNFriend* changed = applyResolution(row, resolution);
  if (changed) index.update(changed, userID, externalID);
  return changed;
}
}  // namespace

QNFriend* RegisterContactOperation::updateFriendWithContact(const ContactResolution& resolution,
                                                            store::ObjectContext& context) {
  QNFriend* row =
      MainAppDelegate::fetchFriendByUserID(resolution.userID, resolution.externalID, context);
  return applyResolution(row ? row : context.insert<QNFriend>(), resolution);
}

bool RegisterContactOperation::updateFriendsListWithXML(std::string_view xml, bool updateTimestamps,
                                                        bool updateConversations) {
  // The coordinator is made and kept on the main thread; a private context works over it here.
  std::shared_ptr<store::PersistentStoreCoordinator> coordinator;
  runOnMainThread([&] { coordinator = MainAppDelegate::shared().persistentStoreCoordinator(); },
                  /*wait=*/true);
  if (!coordinator) return false;
  store::ObjectContext context(coordinator, store::ObjectContext::MergePolicy::PropertyObjectTrump);

  auto& defaults = UserDefaults::standard();
  std::uint64_t newest = 0;
  if (auto text = defaults.stringForKey(kFetchContactsTimestampKey))
    newest = std::strtoull(text->c_str(), nullptr, 10);

  auto document = XmlDocument::parse(xml);
  auto root = document ? document->root() : std::nullopt;
  if (!root) {
    // The list itself is personal data: only the parser's verdict is reported.
    reportNonFatal("Error reading friends XML: not well-formed XML");
    return false;
  }
  auto elements = root->children("ContactResolution");
  // Cancelled (the process is ending): the list is downloaded again next time, as the stored
  // timestamp has not moved.
  const CancelToken* cancelled = Operation::currentCancelToken();
  FriendIndex index(context);
  for (const auto& element : elements) {
    if (cancelled && cancelled->isCancelled()) return false;
    auto resolution = ContactResolution::initResolutionFromXML(element);
    resolution.externalID = element.attribute("externalID");
    QNFriend* row = updateFriend(resolution, index);
    if (row && updateConversations)
      MainAppDelegate::fetchConversationForContact(resolution, std::nullopt, context,
                                                   /*updateName=*/false, /*createBlank=*/true);
    if (updateTimestamps && resolution.lastCheckin && resolution.lastCheckin->secondsSince1970 > 0)
      newest = std::max(
          newest, static_cast<std::uint64_t>(resolution.lastCheckin->secondsSince1970) * 1000);
  }
  // A single friend is a partial list (an invitation answer): it says nothing of the others.
  if (elements.size() >= 2) markStaleFriends(context);

  if (cancelled && cancelled->isCancelled()) return false;
  // A failed save keeps the timestamp, so the same friends are downloaded again.
  if (!MainAppDelegate::saveContext(&context)) return false;
  // Stored before the lists hear of it: a list with no rows then knows the download is done.
  if (updateTimestamps) defaults.setString(kFetchContactsTimestampKey, std::to_string(newest));
  NotificationCenter::defaultCenter().postOnMainThread(std::string(kQuarnelFriendsMayHaveChanged));
  return true;
}

}  // namespace qn
