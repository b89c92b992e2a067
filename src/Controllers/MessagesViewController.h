#pragma once
// One conversation's messages, newest first, in pages of 500 with a "Load More ..." row at the
// end; FavoritesViewController shows the favourite messages of every conversation the same
// way. A tap plays a message or stops the one playing; the toolbar deletes (after asking),
// marks as favourite, friends or blocks the sender of a group message, and exports; a held
// press on a received message makes its sender the recipient and goes back.
//
// The conversation and the selection are held as object IDs and fetched again when used. A
// paged list applies the store's changes as one reload each, so its rows and the "Load
// More ..." row always agree while messages arrive and go. Main thread only.
#include <functional>
#include <optional>
#include <string>

#include "Classes/QNMessage.h"
#include "Controllers/BaseFetchedResultsTableController.h"

namespace qn {

class MessageAudioController;

class MessagesViewController : public BaseFetchedResultsTableController<QNMessage> {
 public:
  static constexpr int kPageSize = 500;
  static constexpr std::size_t kBatchSize = 10;
  // The pause between the cancel a tap posts and the play it asks for.
  static constexpr std::chrono::milliseconds kPlayDelay{50};

  // The message audio coordinator, asked for at each use (missing without sound devices).
  using CoordinatorSource = std::function<MessageAudioController*()>;
  explicit MessagesViewController(CoordinatorSource coordinator);
  ~MessagesViewController() override;

  // Set by the opener before the view loads; none in the favourites.
  std::optional<store::ObjectID> conversation;
  int pageNumber = 1;

  // Paging.
  bool hasMoreRows();
  void loadMoreRows();
  // The message of a row; none for the "Load More ..." row.
  QNMessage* messageForIndexPath(ui::IndexPath ip);
  void playMessage(const store::ObjectID& message);
  void showToolbarItemsAnimated(bool animated);

  // Toolbar actions on the selected message.
  void deleteSelectedMessage();
  void favoriteSelectedMessage();
  void friendSelectedMessage();
  void exportSelectedMessage();

  // View.
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Table.
  std::unique_ptr<Results> newFetchedResultsController() override;
  int numberOfRows(ui::TableView&, int section) override;
  std::optional<std::string> titleForHeader(ui::TableView&, int section) override;
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView&, ui::IndexPath ip) override;
  bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
  void commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) override;
  void didLongPressRow(ui::TableView&, ui::IndexPath ip) override;
  std::optional<std::string> longPressTitle(ui::TableView&, ui::IndexPath ip) override;

  // The row's look for a message: title, date, icon or animation, hint.
  static ui::TableCell cellForMessage(const QNMessage& m, int clientState, bool selected);

 protected:
  // The fetch: one conversation's messages, `pageNumber` pages of them.
  virtual store::FetchRequest<QNMessage> fetchRequest();
  virtual std::size_t fetchLimit() const {
    return static_cast<std::size_t>(pageNumber) * kPageSize;
  }
  virtual std::string headerTitle() const;
  QNMessage* selectedMessage();

 private:
  // Tells the service the message is deleted, then has the coordinator remove it.
  void deleteMessage(QNMessage* m);
  std::size_t fetchedCount();
  bool isGroupConversation();

  CoordinatorSource coordinator_;
  int stateObserver_ = 0;
};

}  // namespace qn
