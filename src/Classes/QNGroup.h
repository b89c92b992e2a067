/*
 * Declares two stored entities, a group and its members, that reach each other through
 * QNGroup::members and QNGroupMember::group. Each accessor reads or writes the slot of the same
 * name in the Slot enum.
 */
#pragma once
// A group of users and its members; the members go with the group.
#include "Classes/Contact.h"
#include "platform/store/ManagedObject.h"

namespace qn {

// Declared ahead because QNGroup::members returns pointers to it before its definition below.
class QNGroupMember;

class QNGroup : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNGroup";
  enum Slot { kGroupID, kName, kExternalID, kOptions };

  std::optional<std::string> groupID() const { return stringAt(kGroupID); }
  void setGroupID(const std::optional<std::string>& v) { setStringAt(kGroupID, v); }
  std::optional<std::string> name() const { return stringAt(kName); }
  void setName(const std::optional<std::string>& v) { setStringAt(kName, v); }
  std::optional<std::string> externalID() const { return stringAt(kExternalID); }
  void setExternalID(const std::optional<std::string>& v) { setStringAt(kExternalID, v); }
  // 0 private, 1 public.
  std::int64_t options() const { return integerAt(kOptions).value_or(0); }
  // Stores any value as given; only the getter defaults an unset slot to 0.
  void setOptions(std::int64_t v) { setIntegerAt(kOptions, v); }
  // The group's members; each one's group() points back to this group.
  std::vector<QNGroupMember*> members() const;
};

class QNGroupMember : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNGroupMember";
  enum Slot { kUserID, kName, kContact, kGroup };

  std::optional<std::string> userID() const { return stringAt(kUserID); }
  void setUserID(const std::optional<std::string>& v) { setStringAt(kUserID, v); }
  std::optional<std::string> name() const { return stringAt(kName); }
  void setName(const std::optional<std::string>& v) { setStringAt(kName, v); }
  std::optional<Contact> contact() const;
  void setContact(const std::optional<Contact>& v);
  // The owning group, the other side of QNGroup::members.
  QNGroup* group() const;
  void setGroup(QNGroup* g);
};

}  // namespace qn
