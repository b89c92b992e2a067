#pragma once
// The alert tones screen: the default tone, the incoming-sound mode ("tones_mode") and every
// friend of the service with the friend's own tone. A choice is stored (user defaults or the
// coordinator's tone map, written to "usersounds.plist") and the whole set is sent to the
// service. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "Classes/UserDefaultsKeys.h"
#include "Controllers/QNFriendPickerController.h"
#include "Controllers/RingtoneSelectController.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"

namespace qn {

class MessageAudioController;

class RingtonesViewController : public QNFriendPickerController,
                                public RingtonePickerControllerDelegate {
 public:
  RingtonesViewController();

  // Queues the tone settings for the service (a copy of the map) when online; else alerts.
  static void updateServer();

  std::optional<std::string> selectedUserID;
  // Plays the tones; none: the application's coordinator.
  MessageAudioController* messageAudioController = nullptr;
  ui::Button& selectDefaultSoundButton() { return *defaultButton_; }
  ui::SegmentedControl& selectIncomingSoundMode() { return *modeControl_; }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  ui::TableCell cellForRow(ui::TableView& table, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;
  void selectDefaultSound();
  void selectAlertMode();
  void ringtonePickerController(RingtoneSelectController& picker, int n) override;

 private:
  // noOwnToneTitle: see RingtoneSelectController.
  void pushPicker(const std::string& title, int current, const std::string& noOwnToneTitle);
  void playTone(int n, bool usePreview);

  std::shared_ptr<ui::Button> defaultButton_ = std::make_shared<ui::Button>();
  std::shared_ptr<ui::SegmentedControl> modeControl_ = std::make_shared<ui::SegmentedControl>();
};

}  // namespace qn
