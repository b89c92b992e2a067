/*
 * Runs the two friend-row writers. Each opens its own object context on the application's store,
 * reading the coordinator on the main thread and blocking until it is read; with no coordinator it
 * returns without writing. The update writes one row per contact through RegisterContactOperation,
 * and the clear deletes each QNFriend whose externalID begins with the prefix. Both save through
 * MainAppDelegate::saveContext and post the change notification only when that save reports
 * success.
 */
#include "Social/SocialNetworkOperations.h"

#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNFriend.h"
#include "Operations/RegisterContactOperation.h"
#include "Social/SocialNetwork.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"

namespace qn {

namespace {
// A private context over the application's store; nothing when no store could be opened.
std::unique_ptr<store::ObjectContext> privateContext() {
  std::shared_ptr<store::PersistentStoreCoordinator> coordinator;
  runOnMainThread([&] { coordinator = MainAppDelegate::shared().persistentStoreCoordinator(); },
                  /*wait=*/true);
  if (!coordinator) return nullptr;
  return std::make_unique<store::ObjectContext>(
      coordinator, store::ObjectContext::MergePolicy::PropertyObjectTrump);
}

void saveAndAnnounce(store::ObjectContext& context) {
  if (MainAppDelegate::saveContext(&context))
    NotificationCenter::defaultCenter().postOnMainThread(
        std::string(kQuarnelFriendsMayHaveChanged));
}
}  // namespace

void SocialNetworkFriendsUpdateOperation::main() {
  // Cancellation is checked once, before any work starts; the clear operation makes no such check.
  if (isCancelled()) return;
  log("Updating {} social network friends", contactsToUpdate.size());
  auto context = privateContext();
  if (!context) return;
  for (const auto& contact : contactsToUpdate)
    RegisterContactOperation::updateFriendWithContact(contact, *context);
  saveAndAnnounce(*context);
}

void SocialNetworkFriendsClearOperation::main() {
  log("Removing all {} friends", name_);
  auto context = privateContext();
  if (!context) return;
  auto rows = context->fetch(
      store::FetchRequest<QNFriend>(store::Predicate::beginsWith("externalID", prefix_)));
  log("Deleting {} {} friends", rows.size(), name_);
  for (auto* row : rows) context->deleteObject(row);
  saveAndAnnounce(*context);
}

}  // namespace qn
