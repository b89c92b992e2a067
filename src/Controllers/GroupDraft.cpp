/*
 * A draft group's life: newGroup or fromGroup fills it, the editor changes its public fields,
 * formBody turns it into the upload, and commit writes it into a store context. hasMember and
 * sortedMembers are read-only helpers; commit uses hasMember to decide which stored members to
 * drop. The draft holds plain strings and copies, with no pointer into the store, so editing it
 * never touches stored objects.
 */
#include "Controllers/GroupDraft.h"

#include <fmt/format.h>

#include <algorithm>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNGroup.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/TextFold.h"

namespace qn {

GroupDraft GroupDraft::newGroup() {
  const std::string uuid = NetworkClient::stringUniqueID();
  GroupDraft draft;
  // The character at index 8 is dropped: the first 8 characters are joined to everything from
  // index 9 on. The min() keeps substr from throwing if the ID is shorter than 9 characters.
  draft.groupID = "*" + uuid.substr(0, 8) + uuid.substr(std::min<std::size_t>(9, uuid.size()));
  return draft;
}

GroupDraft GroupDraft::fromGroup(const QNGroup& group) {
  GroupDraft draft;
  draft.groupID = group.groupID().value_or("");
  draft.name = group.name().value_or("");
  draft.options = group.options();
  // Null members are skipped, and any missing ID or name becomes an empty string.
  for (auto* member : group.members())
    if (member)
      draft.members.push_back(
          {member->userID().value_or(""), member->name().value_or(""), member->contact()});
  return draft;
}

bool GroupDraft::hasMember(const std::string& userID) const {
  return std::any_of(members.begin(), members.end(),
                     [&](const Member& m) { return m.userID == userID; });
}

std::string GroupDraft::trimmedName() const {
  const auto first = name.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  // For "  Team\t": first is 2 and last is 5, so substr(2, 4) gives "Team". An all-blank or empty
  // name gives "".
  return name.substr(first, name.find_last_not_of(" \t") - first + 1);
}

std::vector<GroupDraft::Member> GroupDraft::sortedMembers() const {
  auto sorted = members;
  // The same order as the store's case-insensitive sort: folded first, then as typed.
  std::stable_sort(sorted.begin(), sorted.end(), [](const Member& a, const Member& b) {
    const auto fa = store::foldForSearch(a.name), fb = store::foldForSearch(b.name);
    // The stable sort keeps draft order for members whose names are identical.
    return fa != fb ? fa < fb : a.name < b.name;
  });
  return sorted;
}

std::string GroupDraft::formBody() const {
  // Group and user IDs come from the server: encoded like the name, so none adds a field.
  std::string body = fmt::format("name={}&gid={}&options={}", NetworkClient::urlEncode(name),
                                 NetworkClient::urlEncode(groupID), isPublic() ? 1 : 0);
  for (const auto& m : members) body += "&uid=" + NetworkClient::urlEncode(m.userID);
  return body;
}

QNGroup* GroupDraft::commit(store::ObjectContext& context) const {
  QNGroup* group = MainAppDelegate::fetchGroupByID(groupID, context);
  if (!group) {
    group = context.insert<QNGroup>();
    group->setGroupID(groupID);
  }
  group->setName(name);
  group->setOptions(options);
  // First pass: stored members whose ID is not in the draft are deleted from the context.
  for (auto* stored : group->members())
    if (stored && !hasMember(stored->userID().value_or(""))) context.deleteObject(stored);
  for (const auto& m : members) {
    // The member list is read again on each pass rather than once before the loop.
    auto current = group->members();
    const bool present = std::any_of(current.begin(), current.end(), [&](QNGroupMember* s) {
      return s && s->userID().value_or("") == m.userID;
    });
    if (present) continue;
    auto* member = context.insert<QNGroupMember>();
    member->setUserID(m.userID);
    member->setName(m.name);
    member->setContact(m.contact);
    member->setGroup(group);
  }
  return group;
}

}  // namespace qn
