// The address book's vCard files.
#include "FuzzSupport.h"
#include "platform/addressbook/VCardParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Small limits as well as the defaults, so the cut-off paths are reached too.
  qn::parseVCards(qn::fuzz::textOf(data, size));
  qn::parseVCards(qn::fuzz::textOf(data, size),
                  {.maxBytes = 512, .maxCards = 2, .maxLineBytes = 64, .maxValuesPerCard = 3});
  return 0;
}
