/*
 * Builds the benchmarks' large store. Each conversation gets its partner contact and its messages
 * in one object context, and one save at the end writes the whole graph. Timestamps interleave the
 * conversations one second apart, so every conversation's message m is older than any
 * conversation's message m+1.
 */
#include "LargeStore.h"

#include <fmt/format.h>

#include "Classes/Conversation.h"
#include "Classes/Lumora.h"
#include "Classes/QNMessage.h"
#include "platform/store/ObjectContext.h"
#include "platform/store/PersistentStoreCoordinator.h"

namespace qn::bench {

Contact partner(int i) {
  Contact c;
  c.userID = fmt::format("user{}", i);
  c.name = fmt::format("Person {}", i);
  c.addresses = std::vector<std::string>{fmt::format("tel:1415555{}", 1000 + i)};
  return c;
}

void makeLargeStore(const std::filesystem::path& path) {
  auto coordinator = std::make_shared<store::PersistentStoreCoordinator>(lumoraModel());
  coordinator->addStore(path);
  store::ObjectContext context(coordinator);
  for (int c = 0; c < kConversations; ++c) {
    Contact who = partner(c);
    auto* conversation = context.insert<Conversation>();
    conversation->setUserID(who.userID);
    conversation->setName(who.name);
    conversation->setRecipient(who);
    for (int m = 0; m < kMessagesEach; ++m) {
      auto* message = context.insert<QNMessage>();
      // For example, c = 3 and m = 2 give kStartMs + (2 × 2000 + 3) × 1000, which is kStartMs +
      // 4,003,000 ms.
      std::int64_t ms = kStartMs + (static_cast<std::int64_t>(m) * kConversations + c) * 1000;
      message->setMessageID(fmt::format("m{}-{}", c, m));
      message->setTimestamp(ms);
      message->setOriginated(m % 2 == 0);
      message->setSender(who);
      message->setConversation(conversation);
      // Only odd m (received) above 40 qualify, which is m = 41 to 49, five per conversation. A
      // favourite's m is always below 40, so it is never unplayed.
      if (m % 2 == 1 && m > 40) message->setUnplayedConversation(conversation);
      // Starred once heard, at another place in each conversation, so that the favourites
      // screen lists them from across the store and Keep Favorites spares some of every age.
      if (m == c * 7 % 40) message->setFavorite(true);
      // The last pass leaves endTime at the last message, so a higher c ends later. The division
      // truncates to whole seconds.
      conversation->setStartTime(Date{static_cast<double>(kStartMs / 1000)});
      conversation->setEndTime(Date{static_cast<double>(ms / 1000)});
    }
  }
  context.save();
}

}  // namespace qn::bench
