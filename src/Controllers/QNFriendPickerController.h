#pragma once
// The searchable list of friends from which the user picks a person: the service's friends
// (sectioned by recent activity) or one social network's friends (sectioned by trust level).
// Picking a row hands its contact to the delegate; the list never sets the recipient itself.
// Deleting a row is local only. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "Classes/QNFriend.h"
#include "Controllers/BaseFetchedResultsTableController.h"
#include "Controllers/QNContactPickerControllerDelegate.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/TextField.h"

namespace qn {

class SocialNetwork;

// Which friends a list shows (the fetch filter; search text is always a bound value).
enum class FriendFilter {
  All,             // every row
  ServiceFriends,  // userID set and trust level 4
  Facebook,        // external ID begins "fb:"
  Twitter          // external ID begins "twitter:"
};

class QNFriendPickerController : public BaseFetchedResultsTableController<QNFriend> {
 public:
  static constexpr std::size_t kBatchSize = 20;

  FriendFilter filter = FriendFilter::All;
  std::weak_ptr<QNContactPickerControllerDelegate> contactPickerDelegate;
  SocialNetwork* socialNetwork = nullptr;  // not owned: the networks live for the process
  // Shown under a list of the service's friends that names no one but the user, once the
  // friends list has been downloaded; none: a help text says so.
  std::shared_ptr<ui::View> noFriendsView;
  // People already chosen (a group's members), by user ID: not offered again. Set before the
  // view loads. A list left with no one says `noOthersText` in place of the no-friends text.
  std::vector<std::string> excludedUserIDs;
  std::string noOthersText;

  const std::optional<std::string>& searchText() const { return searchText_; }
  bool hasDetail() const { return hasDetail_; }
  store::Predicate currentSearchPredicate() const;
  void updateSearchText(std::optional<std::string> text);
  void filterContentForSearchText(const std::string& text) { updateSearchText(text); }
  // The search was ended: every row again.
  void searchDidEnd();
  ui::TextField* searchBar() const { return searchBar_.get(); }

  // Section titles and row icons.
  std::optional<std::string> sectionTitle(const std::string& sectionName) const;
  static std::string sectionNameForTrustLevel(long long level);
  static std::string sectionNameForLastUpdate(const std::string& sectionName);
  ui::TableCell cellForFriend(const QNFriend& row) const;
  std::optional<ui::BarButtonItem> refreshButtonForNetwork() const;

  // View and table.
  void loadView() override;
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  std::unique_ptr<Results> newFetchedResultsController() override;
  std::optional<std::string> textWhenEmpty() override;
  void updateHelpText() override;
  static std::string noFriendsText();
  // Why the friends list has not come: offline, or how its last request failed; none while
  // nothing failed.
  static std::optional<std::string> friendsListFailureText();
  // Whether a friends list has been downloaded in this profile yet.
  static bool friendsListLoaded();
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  std::optional<std::string> titleForHeader(ui::TableView&, int section) override;
  void didSelectRow(ui::TableView&, ui::IndexPath ip) override;
  bool canEditRow(ui::TableView&, ui::IndexPath) override { return true; }
  void commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) override;

 protected:
  QNFriend* friendAt(ui::IndexPath ip);
  // Room above the search field for a subclass's own controls, in points.
  void setTopInset(double points);

 private:
  void networkRefreshChanged(const Notification& n, bool finished);
  // The wait text, the reason and a Try Again button, under an empty list of friends.
  std::shared_ptr<ui::View> makeLoadFailedView(const std::string& reason);

  std::optional<std::string> searchText_;
  bool hasDetail_ = false;
  double topInset_ = 0;
  std::shared_ptr<ui::TextField> searchBar_;
  ObserverSet observers_;
};

}  // namespace qn
