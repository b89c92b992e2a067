/*
 * Narrows the message list to messages flagged favorite, newest timestamp first, with no fetch
 * limit, and supplies a localized header title and the text shown when there are none.
 */
#include "Controllers/FavoritesViewController.h"

#include "platform/Localization.h"

namespace qn {

store::FetchRequest<QNMessage> FavoritesViewController::fetchRequest() {
  return store::FetchRequest<QNMessage>(store::Predicate::eq("favorite", Value(true)),
                                        {{"timestamp", false}});
}

std::string FavoritesViewController::headerTitle() const {
  return localized("Favorite Messages", "Favorite Messages", "Localizable");
}

std::optional<std::string> FavoritesViewController::textWhenEmpty() {
  return localized("msg-favorites-empty",
                   "You have no favorite messages.\n\nYou can mark favorite messages by going to "
                   "the Conversations page, tapping the blue arrow next to a conversation, then "
                   "tapping the Star icon to mark/unmark favorites.");
}

}  // namespace qn
