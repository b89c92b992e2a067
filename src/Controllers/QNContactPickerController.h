#pragma once
// The tabbed screen from which the user chooses whom to talk to: Ombrel friends, address-book
// people, Facebook friends, Twitter friends or groups. Each tab is a navigation stack whose
// root has a Cancel button. The picker remembers the last tab, handles a missing address-book
// permission and a social network that is not connected, and hands the choice to its
// delegate; it never sets the recipient itself. One shared picker; main thread.
#include <array>
#include <functional>
#include <memory>
#include <string_view>

#include "Controllers/QNContactPickerControllerDelegate.h"
#include "platform/NotificationCenter.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/ui/Bars.h"
#include "platform/ui/NavigationController.h"

namespace qn {

class SocialNetwork;

class QNContactPickerController : public ui::ViewController {
 public:
  enum Tab { Friends = 0, AddressBookTab = 1, Facebook = 2, Twitter = 3, Groups = 4 };
  static constexpr int kTabCount = 5;

  // The shared picker with `mask` enabled, no delegate and no search focus.
  static std::shared_ptr<QNContactPickerController> pickerWithCategories(int mask);

  int categoriesEnabled = 0;
  std::weak_ptr<QNContactPickerControllerDelegate> contactPickerDelegate;
  bool activateSearchBar = false;

  int selectedIndex() const;
  void updateSegments();
  void categoryChanged();
  void dismiss() { dismissViewController(true); }
  // An address-book person was chosen in the Address Book tab.
  void didSelectPerson(const Person& person);

  ui::TabBar& categoryTabBar() { return *tabBar_; }
  ui::View& tableContainer() { return *container_; }
  // The navigation stack the current tab shows.
  ui::NavigationController* currentNavigation() const { return current_.get(); }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  void takeDownCurrent();
  std::shared_ptr<ui::NavigationController> currentPicker();
  std::shared_ptr<ui::NavigationController> controllerForSocialNetwork(
      SocialNetwork* network, std::string_view fallbackName, int tab);
  std::shared_ptr<ui::NavigationController> controllerForContacts();
  std::shared_ptr<ui::NavigationController> wrap(std::shared_ptr<ui::ViewController> root);
  std::shared_ptr<ui::ViewController> messageController(const std::string& text,
                                                        const std::string& title);

  std::shared_ptr<ui::TabBar> tabBar_ = std::make_shared<ui::TabBar>();
  std::shared_ptr<ui::View> container_ = std::make_shared<ui::View>();
  std::array<std::shared_ptr<ui::NavigationController>, kTabCount> controllers_;
  std::shared_ptr<ui::NavigationController> current_;
  ObserverSet observers_;
};

}  // namespace qn
