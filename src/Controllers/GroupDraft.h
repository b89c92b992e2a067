#pragma once
// The group editor's working copy of a group: name, type and members as the user has them
// now. The store keeps the group as the server last accepted it; a draft reaches the store
// only through commit(), after the server took the whole group. So an upload the server
// refuses, or a save of the main context by anything else in the middle of an edit, never
// leaves a half-edited group on the device.
#include <optional>
#include <string>
#include <vector>

#include "Classes/Contact.h"

namespace qn {

namespace store {
class ObjectContext;
}
class QNGroup;

struct GroupDraft {
  struct Member {
    std::string userID, name;
    std::optional<Contact> contact;
  };
  static constexpr std::size_t kMaxMembers = 100;

  std::string groupID;
  std::string name;
  std::int64_t options = 0;  // 0 private, 1 public (the lowest bit counts)
  std::vector<Member> members;

  // A group made on this device: "*" and a new UUID without its first hyphen (36 characters).
  static GroupDraft newGroup();
  static GroupDraft fromGroup(const QNGroup& group);

  bool isPublic() const { return (options % 2) != 0; }
  bool hasMember(const std::string& userID) const;
  // The name without spaces and tabs at either end.
  std::string trimmedName() const;
  // Members sorted by name, case-insensitively.
  std::vector<Member> sortedMembers() const;
  // "name=..&gid=..&options=0|1(&uid=..)*", every value form-encoded.
  std::string formBody() const;
  // Writes the draft over the stored group of its ID (inserting it when new) in `context`,
  // without saving; members not in the draft are deleted.
  QNGroup* commit(store::ObjectContext& context) const;
};

}  // namespace qn
