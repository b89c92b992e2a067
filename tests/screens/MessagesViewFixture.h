#pragma once
// A conversation's message list pushed over the main screen's navigation stack, as the
// conversation row's button opens it, over the main-screen fixture (alice, the peer, the
// coordinator on virtual audio devices).
#include <memory>
#include <string>
#include <vector>

#include "Controllers/FavoritesViewController.h"
#include "Controllers/MessagesViewController.h"
#include "MainScreenFixture.h"
#include "platform/ui/NavigationController.h"

namespace qn::test {

class MessagesViewFixture : public MainScreenFixture {
 protected:
  void TearDown() override {
    list_.reset();
    nav_.reset();
    // An animated pop holds the list until its transition ends; it must end before the
    // store the list watches goes.
    env().runUntil([] { return false; },
                   std::chrono::milliseconds(2 * ui::ViewController::kTransitionMs));
    MainScreenFixture::TearDown();
  }

  // `n` messages from bob in his conversation, stored with one save, one second apart; their
  // IDs, oldest first. Only this device knows them.
  std::vector<std::string> storeMany(int n) {
    auto& context = *MainAppDelegate::shared().managedObjectContext();
    Contact bob;
    bob.userID = "bob";
    bob.name = "Bob";
    Contact me;
    me.userID = "alice";
    Conversation* c = nullptr;
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      auto* m = context.insert<QNMessage>();
      ids.push_back("local-" + std::to_string(i));
      m->setMessageID(ids.back());
      m->setSender(bob);
      m->setRecipient(me);
      nextTimestampMs_ += 1000;
      m->setTimestamp(nextTimestampMs_);
      if (!c)
        c = MainAppDelegate::fetchConversationForContact(bob, QNMessageXML::whenCreated(*m),
                                                         context, true, true);
      m->setConversation(c);
    }
    EXPECT_TRUE(MainAppDelegate::saveContext(&context));
    return ids;
  }

  static Conversation* conversationOf(const std::string& messageID) {
    QNMessage* m = message(messageID);
    return m ? m->conversation() : nullptr;
  }

  // Opens the list of the conversation holding `messageID` (or the favourites) and shows it.
  template <class Screen = MessagesViewController>
  Screen& open(const std::optional<std::string>& messageID) {
    auto list = std::make_shared<Screen>([this] { return &controller(); });
    if (messageID) list->conversation = conversationOf(*messageID)->objectID();
    nav_ = std::make_shared<ui::NavigationController>(std::make_shared<ui::ViewController>());
    nav_->view();
    nav_->beginAppearanceTransition(true, false);
    nav_->endAppearanceTransition();
    nav_->pushViewController(list, false);
    list_ = list;
    return *list;
  }

  MessagesViewController& list() { return *list_; }
  ui::TableView& rows() { return list_->tableView(); }
  int shownRows() { return rows().numberOfRows(0); }
  std::string titleAt(int row) { return rows().cell({0, row}).text; }
  std::string idAt(int row) {
    QNMessage* m = list_->messageForIndexPath({0, row});
    return m ? m->messageID().value_or("?") : "<load more>";
  }
  ui::BarButtonItem* toolbarItem(const std::string& identifier) {
    for (auto& item : const_cast<std::vector<ui::BarButtonItem>&>(nav_->toolbar().items()))
      if (item.identifier == identifier) return &item;
    return nullptr;
  }
  void tapToolbar(const std::string& identifier) {
    const auto& items = nav_->toolbar().items();
    for (std::size_t i = 0; i < items.size(); ++i)
      if (items[i].identifier == identifier) nav_->toolbar().userTapped(i);
  }
  void select(const std::string& messageID) {
    list_->setSelectedObject(message(messageID)->objectID());
  }

  std::shared_ptr<ui::NavigationController> nav_;
  std::shared_ptr<MessagesViewController> list_;
};

}  // namespace qn::test
