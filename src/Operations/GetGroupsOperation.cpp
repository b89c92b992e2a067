/*
 * Downloads the user's private groups and stores any that are new. doCommand requests
 * "ptt/GetGroups" and maps the status to Done, Retry or GiveUp. On a 200 with a body, it parses
 * the groups into a private context over the main thread's coordinator and saves them. run turns
 * Retry into a fresh operation queued after retryDelay_, whose own delay doubles up to
 * kMaxRetryDelay.
 */
#include "Operations/GetGroupsOperation.h"

#include <fmt/format.h>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNGroup.h"
#include "Classes/QNOperationQueue.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Log.h"
#include "platform/RunLoop.h"
#include "platform/XmlDocument.h"

namespace qn {

GetGroupsOperation::Outcome GetGroupsOperation::outcomeForStatus(int code, bool hasBody) {
  if (code == 404) return Outcome::Done;  // no groups
  // An empty 200 is retried, not taken to mean no groups.
  if (code == 200) return hasBody ? Outcome::Done : Outcome::Retry;
  // No answer (0), a timeout, throttling or a server fault may pass; other refusals will not.
  if (code == 0 || code == 408 || code == 429 || code >= 500) return Outcome::Retry;
  return Outcome::GiveUp;
}

int GetGroupsOperation::storeGroupsFromXML(std::string_view xml, store::ObjectContext& context) {
  auto document = XmlDocument::parse(xml);
  auto root = document ? document->root() : std::nullopt;
  if (!root) return 0;  // not XML: an empty list
  int added = 0;
  // Each entry has its own try, so a bad entry is reported and skipped while the rest are still
  // stored.
  for (const auto& entry : root->children("UserInfo")) {
    try {
      auto group = entry.child("privateGroup");
      auto members = group ? group->child("members") : std::nullopt;
      if (!members) continue;
      const std::string groupID = group->child("groupID") ? group->child("groupID")->text() : "";
      if (groupID.empty() || groupID == "(null)") continue;
      const std::string name = entry.child("name") ? entry.child("name")->text() : "";
      // An existing group is left as stored; its name and members are not refreshed.
      if (MainAppDelegate::fetchGroupByID(groupID, context)) {
        log("Group {} ({}) already exists", name, groupID);
        continue;
      }
      auto contacts = members->children("Contact");
      // Groups with fewer than two contacts are skipped and never stored.
      if (contacts.size() < 2) continue;
      auto* stored = context.insert<QNGroup>();
      stored->setName(name);
      stored->setGroupID(groupID);
      auto isPublic = group->child("isPublic");
      // Only the exact text "true" marks a group public.
      stored->setOptions(isPublic && isPublic->text() == "true" ? 1 : 0);
      for (const auto& contact : contacts) {
        auto userID = contact.attribute("userID");
        auto memberName = contact.attribute("name");
        // A contact without both attributes is skipped but still counted in the log line's member
        // total.
        if (!userID || !memberName) continue;
        auto* member = context.insert<QNGroupMember>();
        member->setUserID(userID);
        member->setName(memberName);
        member->setGroup(stored);
      }
      log("Updated group {} ({} members)", name, contacts.size());
      ++added;
    } catch (const std::exception& e) {
      reportNonFatal(fmt::format("Exception reading groups list: {}", e.what()));
    }
  }
  // Counts groups inserted; doCommand ignores it.
  return added;
}

GetGroupsOperation::Outcome GetGroupsOperation::doCommand() {
  int code = 0;
  auto body = NetworkClient::sendSynchronousRequest("ptt/GetGroups", &code);
  Outcome outcome = outcomeForStatus(code, body && !body->empty());
  // A 404 ends here as Done, with nothing parsed.
  if (code != 200 || outcome != Outcome::Done) return outcome;

  // The coordinator is made and kept on the main thread; a private context works over it here.
  std::shared_ptr<store::PersistentStoreCoordinator> coordinator;
  // The wait makes sure coordinator is set before it is read on the next line.
  runOnMainThread([&] { coordinator = MainAppDelegate::shared().persistentStoreCoordinator(); },
                  /*wait=*/true);
  // With no coordinator yet, the download is tried again later.
  if (!coordinator) return Outcome::Retry;
  store::ObjectContext context(coordinator);
  storeGroupsFromXML(*body, context);
  MainAppDelegate::saveContext(&context);
  return Outcome::Done;
}

void GetGroupsOperation::run() {
  switch (doCommand()) {
    case Outcome::Done:
      return;
    case Outcome::GiveUp:
      log("Groups download refused by the server; not retried");
      return;
    case Outcome::Retry:
      break;
  }
  // A cancelled operation queues no successor.
  if (isCancelled()) return;
  // A fresh download after the pause, so the queue runs the others meanwhile.
  const Duration next = std::min(retryDelay_ * 2, kMaxRetryDelay);
  RunLoop::main().postAfter(retryDelay_, [next] {
    networkOpQueue().addOperation(std::make_shared<GetGroupsOperation>(next));
  });
}

}  // namespace qn
