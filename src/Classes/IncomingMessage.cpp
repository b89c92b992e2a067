/*
 * Converts a Contact to and from its dictionary in incoming-message user information; optional
 * fields are written only when set and read only when they have the right type.
 */
#include "Classes/IncomingMessage.h"

namespace qn {

Value contactValue(const Contact& contact) {
  Dictionary d;
  if (contact.userID) d["userID"] = *contact.userID;
  if (contact.name) d["name"] = *contact.name;
  if (contact.addresses) {
    Array addresses;
    for (const auto& a : *contact.addresses) addresses.emplace_back(a);
    d["addresses"] = std::move(addresses);
  }
  // isGroup is the one key always written, even as false.
  d["isGroup"] = contact.isGroup;
  return d;
}

std::optional<Contact> contactFromValue(const Value* value) {
  const Dictionary* d = value ? value->dictionary() : nullptr;
  if (!d) return std::nullopt;
  Contact contact;
  if (auto* v = value->find("userID"); v && v->string()) contact.userID = *v->string();
  if (auto* v = value->find("name"); v && v->string()) contact.name = *v->string();
  if (auto* v = value->find("addresses"); v && v->array()) {
    // Made before the loop, so an array holding no strings still gives an empty list, not none.
    contact.addresses.emplace();
    for (const auto& a : *v->array())
      if (a.string()) contact.addresses->push_back(*a.string());
  }
  if (auto* v = value->find("isGroup")) contact.isGroup = v->boolValue();
  return contact;
}

}  // namespace qn
