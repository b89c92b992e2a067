#pragma once
// A small, bounded reader of vCard 3.0/4.0 text: one Person per BEGIN:VCARD..END:VCARD, with
// N (or FN), ORG, TEL, EMAIL, X-SOCIALPROFILE and UID. Unknown lines are skipped; oversized
// input is cut at the limits rather than read whole.
#include <string>
#include <string_view>
#include <vector>

#include "platform/addressbook/AddressBook.h"

namespace qn {

struct VCard {
  Person person;    // recordID left 0: the book assigns it
  std::string uid;  // UID, or "" when the card has none
};

struct VCardLimits {
  std::size_t maxBytes = 4 << 20;
  std::size_t maxCards = 10000;
  std::size_t maxLineBytes = 64 << 10;
  std::size_t maxValuesPerCard = 200;
};

std::vector<VCard> parseVCards(std::string_view text, const VCardLimits& limits = {});

}  // namespace qn
