#pragma once
// Friend, untrusted or blocked: the sheet that offers the change for a user or group, the
// "ptt/ChangeFriendStatus" request behind the window's busy overlay, and on success the
// friend row and every conversation with that user taking the new level. Main thread only;
// the request itself runs on a worker so the window keeps drawing.
#include <memory>
#include <string>

namespace qn {

class UpdateFriendStatusController
    : public std::enable_shared_from_this<UpdateFriendStatusController> {
 public:
  static std::shared_ptr<UpdateFriendStatusController> make();
  // The main screen's friend action shows this controller's sheet from now on.
  static void install();

  // "a friend", "blocked"...; "a group" for any level of a group.
  static std::string trustNameForLevel(int level, bool isGroup);
  // False after refusing (the user's own account, one of the user's own groups), true when
  // the sheet is shown. The controller lives until the sheet is answered.
  bool changeFriendStatusOfUserID(const std::string& userID, const std::string& username,
                                  int currentTrustLevel, bool isGroup);
  // The sheet's answer: 0 friend (4), 1 untrusted (1), 2 blocked (0); Cancel does nothing.
  void actionSheetDidDismiss(int buttonIndex);
  // Sends the level and records it locally on success; the overlay goes in every case.
  void changeFriendStatus(int trustLevel);

  const std::string& selectedUserID() const { return selectedUserID_; }
  const std::string& selectedUserName() const { return selectedUserName_; }
  bool selectedIsGroup() const { return selectedIsGroup_; }

  static constexpr int kCancelIndex = 3;

 private:
  UpdateFriendStatusController() = default;
  void statusChanged(int trustLevel, int resultCode);

  std::string selectedUserID_, selectedUserName_;
  bool selectedIsGroup_ = false;
};

}  // namespace qn
