#pragma once
// The Profile tab: the name other users see, the own address-book card ("Who Are You?"),
// the account's privacy level, the social connections with what the level means for each way
// of being found, the version and the service's information page. Every change of the own
// contact or the level posts "kQuarnelSenderChanged", so the sender is registered again.
// Main thread only.
#include <memory>
#include <optional>
#include <string>

#include "Classes/Contact.h"
#include "platform/NotificationCenter.h"
#include "platform/addressbook/AddressBook.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

namespace qn {

class SettingsViewController : public ui::ViewController {
 public:
  // A privacy description and its style; none where the level has no text.
  struct Description {
    std::string text;
    bool italic = false;
    bool operator==(const Description&) const = default;
  };

  SettingsViewController();

  // The segment of each stored level and the level each segment stores (1, 3 or 4).
  static int privacyLevelToSwitch(long long level);
  static int switchToPrivacyLevel(int segment);
  static std::optional<Description> privacyDescriptionForSocialNetwork(const std::string& name,
                                                                       bool connected, int level,
                                                                       bool allowsPublic);
  static std::optional<Description> privacyDescriptionForContact(const Contact& contact, int level);

  bool active() const { return active_; }
  void privacySettingsChanged();
  void connectToFacebook();
  void connectToTwitter();
  void beginEditingName();
  void textFieldDidEndEditing();
  bool isNameBlank() const;
  // "Who Are You?": the address book's people, the stored own card selected.
  void chooseContact();
  // A person was chosen as the own card: the checks' alerts, then updateContact.
  void didSelectPerson(const Person& person);
  void updateContact(const Contact& contact);
  void dismiss();
  void showInfoPage();
  void refreshWithAnimation(bool animated);

  // The layout's outlets.
  ui::Label& senderName() { return *senderName_; }
  ui::Button& nameEditButton() { return *nameEditButton_; }
  ui::TextField& senderEditField() { return *senderEditField_; }
  ui::SegmentedControl& privacySwitch() { return *privacySwitch_; }
  ui::Label& facebookLabel() { return *facebookLabel_; }
  ui::Label& twitterLabel() { return *twitterLabel_; }
  ui::Label& addressBookLabel() { return *addressBookLabel_; }
  ui::Label& versionLabel() { return *versionLabel_; }
  ui::Button* facebookButton() const { return facebookButton_.get(); }
  ui::Button* twitterButton() const { return twitterButton_.get(); }

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  static constexpr int kRefreshFadeMs = 250;

 private:
  struct Texts {
    std::optional<Description> facebook, twitter, addressBook;
  };
  Texts currentTexts() const;
  void refreshInternal();
  void setRefreshControlsAlpha(double alpha, const Texts& next);

  std::shared_ptr<ui::Label> senderName_, facebookLabel_, twitterLabel_, addressBookLabel_,
      versionLabel_;
  std::shared_ptr<ui::Button> nameEditButton_, whoAreYouButton_, infoButton_, facebookButton_,
      twitterButton_;
  std::shared_ptr<ui::TextField> senderEditField_;
  std::shared_ptr<ui::SegmentedControl> privacySwitch_;
  bool active_ = false;
  int refreshGeneration_ = 0;  // a newer refresh supersedes an animation's end
  ObserverSet observers_;
};

}  // namespace qn
