#pragma once
// One exchange with one user or one group.
#include "Classes/Contact.h"
#include "platform/store/ManagedObject.h"

namespace qn {

class QNMessage;

class Conversation : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "Conversation";
  enum Slot {
    kStartTime,
    kEndTime,
    kLastSendTime,
    kName,
    kUserID,
    kRecipient,
    kTrustLevel,
    kHasLocation,
    kIsGroup,
    kClientState
  };

  std::optional<Date> startTime() const { return dateAt(kStartTime); }
  void setStartTime(const std::optional<Date>& v) { setDateAt(kStartTime, v); }
  // Its latest message's time; lists sort by it, newest first.
  std::optional<Date> endTime() const { return dateAt(kEndTime); }
  void setEndTime(const std::optional<Date>& v) { setDateAt(kEndTime, v); }
  std::optional<Date> lastSendTime() const { return dateAt(kLastSendTime); }
  void setLastSendTime(const std::optional<Date>& v) { setDateAt(kLastSendTime, v); }
  std::optional<std::string> name() const { return stringAt(kName); }
  void setName(const std::optional<std::string>& v) { setStringAt(kName, v); }
  // The partner's user ID or group ID: how messages find their conversation.
  std::optional<std::string> userID() const { return stringAt(kUserID); }
  void setUserID(const std::optional<std::string>& v) { setStringAt(kUserID, v); }
  std::optional<Contact> recipient() const;
  void setRecipient(const std::optional<Contact>& v);
  std::optional<std::int64_t> trustLevel() const { return integerAt(kTrustLevel); }
  void setTrustLevel(const std::optional<std::int64_t>& v) { setIntegerAt(kTrustLevel, v); }
  bool hasLocation() const { return boolAt(kHasLocation); }
  void setHasLocation(bool v) { setBoolAt(kHasLocation, v); }
  bool isGroup() const { return boolAt(kIsGroup); }
  void setIsGroup(bool v) { setBoolAt(kIsGroup, v); }
  // Screen state; setting it, even to its own value, redraws the row.
  std::int64_t clientState() const { return integerAt(kClientState).value_or(0); }
  void setClientState(std::int64_t v) { setIntegerAt(kClientState, v); }

  std::vector<QNMessage*> messages() const;
  std::vector<QNMessage*> unplayed() const;
};

}  // namespace qn
