#pragma once
// The favourite messages of every conversation, newest first, with the message list's rows
// and actions. Without favourites it explains how to mark one. Main thread only.
#include "Controllers/MessagesViewController.h"

namespace qn {

class FavoritesViewController : public MessagesViewController {
 public:
  static constexpr std::size_t kBatchSize = 20;
  using MessagesViewController::MessagesViewController;

  std::optional<std::string> textWhenEmpty() override;

 protected:
  store::FetchRequest<QNMessage> fetchRequest() override;
  std::size_t fetchLimit() const override { return 0; }
  std::string headerTitle() const override;
};

}  // namespace qn
