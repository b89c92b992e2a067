#pragma once
// The first-run wizard, presented over the tab bar while the set-up is not complete or the
// current terms have not been accepted: the terms page (left out once the terms are
// accepted), the name page and, when this build has social networks, the social page.
// Accepting the terms lets account creation start; finishing stores the own contact and has
// the sender registered. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "Classes/Contact.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TextField.h"

namespace qn {

class SocialNetwork;

class SetupProfileController : public ui::NavigationController {
 public:
  // The wizard with its first page shown (not yet presented).
  static std::shared_ptr<SetupProfileController> initWithUI();
  // Presents a new wizard from the application's tab bar controller, without animation.
  static void present();

  const std::vector<std::shared_ptr<ui::ViewController>>& pages() const { return pages_; }
  Contact currentContact;

  void goForward();
  void goBack();
  void pageChanged();
  void acceptTermsOfService();
  void showTermsOfService();
  void showPrivacyPolicy();
  void showWebPageWithPath(std::string_view path, const std::string& title);
  void userInfoChanged();
  bool isNameBlank() const;
  void updateName(const std::string& name, bool force);
  void refreshViewsWithContact();
  void connectToFacebook();
  void connectToTwitter();
  void socialNetworkConnected(const Notification& notification);
  void saveState();
  void finish();
  void dismiss();

  // The layout's outlets.
  ui::TextField& nameEdit() { return *nameEdit_; }
  ui::TextField& phoneEdit() { return *phoneEdit_; }
  ui::TextField& emailEdit() { return *emailEdit_; }
  ui::Label& enterNameLabel() { return *enterNameLabel_; }
  // Under the name field: what is kept of a name too long to keep whole.
  ui::Label& nameNote() { return *nameNote_; }
  ui::Button* loginFacebookButton() const { return loginFacebookButton_.get(); }
  ui::Button* loginTwitterButton() const { return loginTwitterButton_.get(); }
  // The name page's Next item.
  bool isNextEnabled() const;

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;

  // The bars' tint.
  static constexpr ui::Color kTint{0.57, 0.74, 0.37, 1.0};

 private:
  SetupProfileController() = default;
  void loadPages();
  ui::ViewController* namePage() const;

  std::vector<std::shared_ptr<ui::ViewController>> pages_;
  std::shared_ptr<ui::TextField> nameEdit_, phoneEdit_, emailEdit_;
  std::shared_ptr<ui::Label> enterNameLabel_, nameNote_;
  std::shared_ptr<ui::Button> loginFacebookButton_, loginTwitterButton_;
  std::weak_ptr<ui::ViewController> namePage_;
  ObserverSet observers_;
  bool observing_ = false;
};

}  // namespace qn
