// Groups made by clients:
//   GET  "ptt/GetGroups"    the groups the user owns or belongs to (404 when none), as
//        <root><UserInfo><name/><privateGroup><groupID/><isPublic/><members><Contact/>..
//   POST "ptt/UpdateGroup"  "name=N&gid=G&options=0|1(&uid=U)*": the whole group each time.
//        Only the owner may change a group; the members are replaced by those sent.
#include <fmt/format.h>

#include "../FormBody.h"
#include "../PeerState.h"
#include "../Router.h"
#include "Endpoints.h"

namespace qn::peer {

namespace {
// The limit is checked after the owner and duplicates are dropped from the uid list.
constexpr std::size_t kMaxMembers = 100;

// Looks first for the name from the contact registration, then for the name in the directory; when
// both are empty or absent, the userID itself is used.
std::string nameOf(PeerState& state, const std::string& userID) {
  if (auto r = state.contacts().registrationFor(userID); r && !r->name.empty()) return r->name;
  if (auto user = state.directory.userByID(userID); user && !user->name.empty()) return user->name;
  return userID;
}

// The owner is written as the first Contact of each group, ahead of the members. A user with no
// groups gets an empty 404 rather than an empty root.
PeerReply getGroups(PeerState& state, const PeerRequest& request) {
  auto groups = state.directory.groupsOf(*request.authUser);
  if (groups.empty()) return PeerReply::text(404);
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>";
  for (const auto& g : groups) {
    std::string members = fmt::format("<Contact userID=\"{}\" name=\"{}\"/>", xmlEscape(g.owner),
                                      xmlEscape(nameOf(state, g.owner)));
    for (const auto& m : g.members)
      members += fmt::format("<Contact userID=\"{}\" name=\"{}\"/>", xmlEscape(m),
                             xmlEscape(nameOf(state, m)));
    xml += fmt::format(
        "<UserInfo><name>{}</name><privateGroup><groupID>{}</groupID><isPublic>{}</isPublic>"
        "<members>{}</members></privateGroup></UserInfo>",
        xmlEscape(g.name), xmlEscape(g.groupID), g.isPublic ? "true" : "false", members);
  }
  return PeerReply::xml(xml + "</root>\n");
}

// The raw body is recorded before any check, so rejected updates are recorded too.
PeerReply updateGroup(PeerState& state, const PeerRequest& request) {
  state.directory.recordGroupUpdate(request.body);
  auto fields = parseForm(request.body);
  const std::string gid = formValue(fields, "gid");
  const std::string options = formValue(fields, "options");
  // gid needs at least two characters and must start with '*' or '$'.
  if (gid.size() < 2 || (gid[0] != '*' && gid[0] != '$'))
    return PeerReply::text(400, "gid must name a group\n");
  if (options != "0" && options != "1") return PeerReply::text(400, "options must be 0 or 1\n");
  const std::string& user = *request.authUser;
  auto existing = state.directory.groupByID(gid);
  // An existing group owned by someone else is refused; an unknown gid creates a new group owned
  // by the caller.
  if (existing && existing->owner != user) return PeerReply::text(403, "not the group's owner\n");
  DirectoryGroup group = existing.value_or(DirectoryGroup{});
  group.groupID = gid;
  group.owner = user;
  group.name = formValue(fields, "name");
  group.isPublic = options == "1";
  group.members.clear();
  // Example: owner "b" sending uid=a&uid=b&uid=a ends with members [a]; the owner is skipped and
  // the repeat dropped.
  for (const auto& uid : formValues(fields, "uid")) {
    if (uid == user ||
        std::find(group.members.begin(), group.members.end(), uid) != group.members.end())
      continue;
    group.members.push_back(uid);
  }
  // With 101 distinct non-owner uids this returns 400 before addGroup, so the group is left as it
  // was.
  if (group.members.size() > kMaxMembers) return PeerReply::text(400, "too many members\n");
  state.directory.addGroup(std::move(group));
  return PeerReply::text(200, "OK\n");
}
}  // namespace

void addGroupEndpoints(Router& router, PeerState& state) {
  router.add("GET", "ptt/GetGroups",
             [&state](const PeerRequest& request) { return getGroups(state, request); });
  router.add("POST", "ptt/UpdateGroup",
             [&state](const PeerRequest& request) { return updateGroup(state, request); });
}

}  // namespace qn::peer
