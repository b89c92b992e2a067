#pragma once
// The list of the 32 alert tones, one checked; a tap checks it and tells the delegate, and
// the list stays open until the user goes back. Used for a friend's, a group's and the
// default tone. Main thread.
#include <memory>
#include <string>

#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qn {

class RingtoneSelectController;

class RingtonePickerControllerDelegate {
 public:
  virtual ~RingtonePickerControllerDelegate() = default;
  virtual void ringtonePickerController(RingtoneSelectController& picker,
                                        int didSelectRingtone) = 0;
  virtual void ringtonePickerControllerDidCancel(RingtoneSelectController& /*picker*/) {}
};

class RingtoneSelectController : public ui::ViewController,
                                 public ui::TableViewDataSource,
                                 public ui::TableViewDelegate {
 public:
  static constexpr int kToneCount = 32;  // 0 ("quindar") to 31

  std::weak_ptr<RingtonePickerControllerDelegate> ringtonePickerDelegate;
  int currentSelectedIndex = 0;
  // What row 0 reads where 0 stands for "no tone of its own" (a friend's or a group's
  // picker); empty: the name of tone 0 itself, as in the default tone's picker.
  std::string noOwnToneTitle;

  // The tone's display name: "tone<n>" in the "alerttones" table (the key itself when absent).
  static std::string toneNameForIndex(int n);
  // A friend without a tone of their own gets the default tone: "Default (Chime)".
  static std::string defaultToneTitle();
  // A group without a tone of its own plays each message with its sender's tone.
  static std::string senderToneTitle();

  ui::TableView& tableView();
  void loadView() override;
  void viewWillAppear(bool animated) override;
  int numberOfRows(ui::TableView&, int) override { return kToneCount; }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override;
  void didSelectRow(ui::TableView& table, ui::IndexPath ip) override;

 private:
  std::shared_ptr<ui::TableView> table_;
};

}  // namespace qn
