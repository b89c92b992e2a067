#pragma once
// Anyone or anything that can be addressed: a user of the service, an address-book person, a
// social-network friend or a group. It travels in four forms: an archive blob (inside stored
// messages and friend rows), user-defaults keys under a prefix, an XML element from the
// server and a URL query for the server.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qn {

class XmlElement;

class Contact {
 public:
  virtual ~Contact() = default;

  std::optional<std::string> userID;  // for a group, the group ID
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> addresses;  // absent and empty differ
  std::int32_t localRecordID = 0;                     // address-book record; -1 or 0: none
  bool isGroup = false;

  // The archive form. A blob without "isGroup" (or one that is not ours) reads as NO.
  static std::optional<Contact> fromArchive(const Bytes& blob);
  Bytes toArchive() const;

  static Contact initWithPrefsPrefix(std::string_view prefix);
  // Writes all five keys at once; an absent string or list removes its key.
  void setPrefsForPrefix(std::string_view prefix) const;

  static Contact initFromXML(const XmlElement& element);

  bool isValid() const { return name && !name->empty(); }
  std::string queryString() const;
  std::string queryStringForPrefixes(const std::vector<std::string>& prefixes) const;
  std::size_t hasAddressesWithPrefix(std::string_view prefix) const;
  // Takes name and addresses from the address-book person; true when the person was found.
  bool updateWithLocalChanges();
  // Not an equivalence: a contact without a name or an address list equals nothing, itself
  // included. Hence no operator==.
  bool isEqualToContact(const Contact& other) const;
  // For logs: the addresses are counted, not shown.
  std::string description() const;

 protected:
  void readXML(const XmlElement& element);
};

}  // namespace qn
