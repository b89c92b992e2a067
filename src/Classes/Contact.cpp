#include "Classes/Contact.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "Classes/ContactUtils.h"
#include "Classes/Escaping.h"
#include "platform/UserDefaults.h"
#include "platform/XmlDocument.h"
#include "platform/addressbook/AddressBook.h"

namespace qn {

namespace {
std::string key(std::string_view prefix, std::string_view suffix) {
  return fmt::format("{}_{}", prefix, suffix);
}
}  // namespace

std::optional<Contact> Contact::fromArchive(const Bytes& blob) {
  auto json = nlohmann::json::parse(blob.begin(), blob.end(), nullptr, false);
  if (!json.is_object()) return std::nullopt;
  Contact c;
  auto text = [&](const char* k) -> std::optional<std::string> {
    auto it = json.find(k);
    if (it == json.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  c.userID = text("userID");
  c.name = text("name");
  if (auto it = json.find("addresses"); it != json.end() && it->is_array()) {
    c.addresses.emplace();
    for (auto& a : *it)
      if (a.is_string()) c.addresses->push_back(a.get<std::string>());
  }
  if (auto it = json.find("localRecordID"); it != json.end() && it->is_number_integer())
    c.localRecordID = it->get<std::int32_t>();
  if (auto it = json.find("isGroup"); it != json.end() && it->is_boolean())
    c.isGroup = it->get<bool>();
  return c;
}

Bytes Contact::toArchive() const {
  nlohmann::json json = nlohmann::json::object();
  if (userID) json["userID"] = *userID;
  if (name) json["name"] = *name;
  if (addresses) json["addresses"] = *addresses;
  json["localRecordID"] = localRecordID;
  // Kept so a group recipient read back from a message is still a group.
  if (isGroup) json["isGroup"] = true;
  // Invalid UTF-8 from outside is replaced rather than thrown on.
  auto text = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  return Bytes(text.begin(), text.end());
}

Contact Contact::initWithPrefsPrefix(std::string_view prefix) {
  auto& defaults = UserDefaults::standard();
  Contact c;
  c.userID = defaults.stringForKey(key(prefix, "userid"));
  c.name = defaults.stringForKey(key(prefix, "name"));
  c.addresses = defaults.stringArrayForKey(key(prefix, "addresses"));
  c.localRecordID = static_cast<std::int32_t>(defaults.integerForKey(key(prefix, "localRecordID")));
  c.isGroup = defaults.boolForKey(key(prefix, "isGroup"));
  return c;
}

void Contact::setPrefsForPrefix(std::string_view prefix) const {
  UserDefaults::standard().update([&](Dictionary& d) {
    auto put = [&](std::string k, std::optional<Value> v) {
      if (v)
        d[k] = std::move(*v);
      else
        d.erase(k);
    };
    put(key(prefix, "userid"), userID ? std::optional<Value>(*userID) : std::nullopt);
    put(key(prefix, "name"), name ? std::optional<Value>(*name) : std::nullopt);
    std::optional<Value> list;
    if (addresses) list = Value(Array(addresses->begin(), addresses->end()));
    put(key(prefix, "addresses"), list);
    put(key(prefix, "localRecordID"), Value(static_cast<long long>(localRecordID)));
    put(key(prefix, "isGroup"), Value(isGroup));
  });
}

void Contact::readXML(const XmlElement& element) {
  localRecordID = -1;
  userID = element.attribute("userID");
  name = element.attribute("name");
  isGroup = element.attribute("isGroup") == std::optional<std::string>("true");
  auto children = element.children("address");
  if (children.empty()) return;
  addresses.emplace();
  for (auto& child : children)
    if (auto text = child.text(); !text.empty()) addresses->push_back(std::move(text));
}

Contact Contact::initFromXML(const XmlElement& element) {
  Contact c;
  c.readXML(element);
  return c;
}

std::string Contact::queryString() const {
  std::string q = "name=" + urlEncode(name);
  if (userID && !userID->empty()) q += "&userID=" + urlEncode(userID);
  if (addresses)
    for (auto& a : *addresses) q += "&address=" + urlEncode(std::string_view(a));
  return q;
}

std::string Contact::queryStringForPrefixes(const std::vector<std::string>& prefixes) const {
  std::string q = "name=" + urlEncode(name);
  if (!addresses) return q;
  for (auto& a : *addresses)
    for (auto& p : prefixes)
      if (a.starts_with(p)) {
        q += "&address=" + urlEncode(std::string_view(a));
        break;
      }
  return q;
}

std::size_t Contact::hasAddressesWithPrefix(std::string_view prefix) const {
  std::size_t n = 0;
  if (addresses)
    for (auto& a : *addresses) n += a.starts_with(prefix);
  return n;
}

bool Contact::updateWithLocalChanges() {
  if (ContactUtils::getAddressBookAuthorizationStatus() != 3 || localRecordID == -1) return false;
  auto person = AddressBook::shared().personWithRecordID(localRecordID);
  if (!person) return false;
  Contact fresh = ContactUtils::newContactForPerson(*person);
  if (fresh.isValid()) {
    name = fresh.name;
    addresses = fresh.addresses;
  }
  return true;
}

bool Contact::isEqualToContact(const Contact& other) const {
  return name && other.name && *name == *other.name && userID == other.userID &&
         isGroup == other.isGroup && localRecordID == other.localRecordID && addresses &&
         other.addresses && *addresses == *other.addresses;
}

std::string Contact::description() const {
  return fmt::format("[Contact {} @ {} addresses - userid={}]", name.value_or("(null)"),
                     addresses ? std::to_string(addresses->size()) : "(null)",
                     userID.value_or("(null)"));
}

}  // namespace qn
