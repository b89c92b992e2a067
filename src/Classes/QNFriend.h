#pragma once
// One friend row: a user of the service, or a friend on a connected social network.
#include "Classes/Contact.h"
#include "platform/store/ManagedObject.h"

namespace qn {

class QNFriend : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNFriend";
  enum Slot {
    kExternalID,
    kLastUpdated,
    kContact,
    kUserID,
    kName,
    kTrustLevel,
    kVanityPlateImage,
    kVanityPlateUpdated
  };

  // "fb:" or "twitter:@" and the identifier; nil for the service's own friends.
  std::optional<std::string> externalID() const { return stringAt(kExternalID); }
  void setExternalID(const std::optional<std::string>& v) { setStringAt(kExternalID, v); }
  std::optional<Date> lastUpdated() const { return dateAt(kLastUpdated); }
  void setLastUpdated(const std::optional<Date>& v) { setDateAt(kLastUpdated, v); }
  std::optional<Contact> contact() const;
  void setContact(const std::optional<Contact>& v);
  std::optional<std::string> userID() const { return stringAt(kUserID); }
  void setUserID(const std::optional<std::string>& v) { setStringAt(kUserID, v); }
  std::optional<std::string> name() const { return stringAt(kName); }
  void setName(const std::optional<std::string>& v) { setStringAt(kName, v); }
  std::optional<std::int64_t> trustLevel() const { return integerAt(kTrustLevel); }
  void setTrustLevel(const std::optional<std::int64_t>& v) { setIntegerAt(kTrustLevel, v); }
  std::optional<Bytes> vanityPlateImage() const { return bytesAt(kVanityPlateImage); }
  void setVanityPlateImage(const std::optional<Bytes>& v) { setBytesAt(kVanityPlateImage, v); }
  // Activity mark: the friend list sorts and sections by it.
  std::optional<Date> vanityPlateUpdated() const { return dateAt(kVanityPlateUpdated); }
  void setVanityPlateUpdated(const std::optional<Date>& v) { setDateAt(kVanityPlateUpdated, v); }
};

}  // namespace qn
