/*
 * Extends the friend picker into the alert-tones screen: only the service's friends, each showing
 * its own tone, under a header with a default-sound button and a Beep/Tones/Silent control.
 * Tapping a friend or the default button pushes a RingtoneSelectController with this screen as its
 * delegate. selectedUserID records whose tone is being chosen; none means the default. The
 * delegate callback stores the choice in the per-user sound map or in user defaults, then sends
 * every tone to the server.
 */
#include "Controllers/RingtonesViewController.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNOperationQueue.h"
#include "Controllers/MessageAudioController.h"
#include "Operations/ReportErrorOperation.h"
#include "Operations/UpdateAlertsOperation.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

namespace qn {

namespace {
constexpr double kHeaderHeight = 96;

// Stored values outside 0–31 read as tone 0.
int storedTone(std::string_view key) {
  const auto n = UserDefaults::standard().integerForKey(key);
  return n >= 0 && n < RingtoneSelectController::kToneCount ? static_cast<int>(n) : 0;
}

}  // namespace

void RingtonesViewController::playTone(int n, bool usePreview) {
  // The shared app controller is the fallback when no audio controller was set. With neither,
  // nothing plays.
  auto* audio = messageAudioController ? messageAudioController
                                       : MainAppDelegate::shared().messageAudioController();
  if (audio) audio->playSoundAtIndex(n, usePreview);
}

RingtonesViewController::RingtonesViewController() {
  filter = FriendFilter::ServiceFriends;
  setTitle(localized("Alert Tones", "Alert Tones", "Localizable"));
}

void RingtonesViewController::updateServer() {
  if (!NetworkClient::checkOnlineWithAlert()) return;
  // The operation gets its own copy: the screens may change the map while it is sent.
  std::map<std::string, int> snapshot;
  for (const auto& [userID, value] : MessageAudioController::userToSoundMap())
    if (value.isNumber()) snapshot[userID] = static_cast<int>(value.int64Value());
  networkOpQueue().addOperation(std::make_shared<UpdateAlertsOperation>(
      storedTone(kTonesDefaultIndexKey), std::move(snapshot)));
}

void RingtonesViewController::loadView() {
  QNFriendPickerController::loadView();
  auto header = std::make_shared<ui::View>();
  header->setIdentifier("headerView");
  header->setFrame({0, 0, 320, kHeaderHeight});
  auto label = std::make_shared<ui::Label>();
  label->setFrame({10, 8, 122, 36});
  label->setText(localized("Default Sound", "Default Sound", "Localizable"));
  label->setFont(ui::Font::boldSystem(14));
  defaultButton_->setIdentifier("selectDefaultSoundButton");
  defaultButton_->setStyle(ui::Button::Style::RoundedRect);
  defaultButton_->setFrame({134, 8, 176, 36});
  defaultButton_->addAction(ui::ControlEvent::TouchUpInside, [this] { selectDefaultSound(); });
  modeControl_->setIdentifier("selectIncomingSoundMode");
  modeControl_->setFrame({10, 52, 300, 36});
  modeControl_->setTitles({localized("Beep", "Beep", "Localizable"),
                           localized("Tones", "Tones", "Localizable"),
                           localized("Silent", "Silent", "Localizable")});
  // Every tap, the selected segment's too: tapping it again plays its tone again.
  modeControl_->addAction(ui::ControlEvent::TouchUpInside, [this] { selectAlertMode(); });
  header->addSubview(label);
  header->addSubview(defaultButton_);
  header->addSubview(modeControl_);
  // The friend list's search bar and table move below the header.
  setTopInset(kHeaderHeight);
  view()->addSubview(header);
}

void RingtonesViewController::viewWillAppear(bool animated) {
  QNFriendPickerController::viewWillAppear(animated);
  // Loads the view so that the header's button and control are set up before their titles are
  // changed.
  view();
  defaultButton_->setTitle(
      RingtoneSelectController::toneNameForIndex(storedTone(kTonesDefaultIndexKey)));
  // From code: no value-changed report, so nothing plays here.
  modeControl_->setSelectedIndex(static_cast<int>(
      std::clamp<std::int64_t>(UserDefaults::standard().integerForKey(kTonesModeKey), 0, 2)));
}

ui::TableCell RingtonesViewController::cellForRow(ui::TableView& table, ui::IndexPath ip) {
  ui::TableCell cell = QNFriendPickerController::cellForRow(table, ip);
  cell.style = ui::CellStyle::Value1;
  cell.accessory = ui::CellAccessory::DisclosureIndicator;
  cell.font = ui::Font::system(14);
  auto* row = friendAt(ip);
  if (!row) {
    log("Selected null friend at path {}.{}", ip.section, ip.row);
    return cell;
  }
  const int tone = MessageAudioController::ownToneForUserID(row->userID().value_or(""));
  // Tone 0 means the friend has no tone of their own, so the detail is left blank. Any tone from 1
  // up is named.
  cell.detailText = tone >= 1 ? RingtoneSelectController::toneNameForIndex(tone) : "";
  return cell;
}

void RingtonesViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  // The row is deselected first, even for a row that fails the check below. A row without a userID
  // has nowhere to store a tone.
  table.deselectRow();
  auto* row = friendAt(ip);
  if (!row || !row->userID()) {
    reportNonFatal(fmt::format("Selected null friend at path {}.{}", ip.section, ip.row));
    return;
  }
  selectedUserID = row->userID();
  // Row 0 of the picker reads as the default tone's title, for a friend with no tone of their own.
  pushPicker(row->name().value_or(""), MessageAudioController::ownToneForUserID(*selectedUserID),
             RingtoneSelectController::defaultToneTitle());
}

void RingtonesViewController::selectDefaultSound() {
  QN_CHECK_MAIN_THREAD();
  // Only the default tone's picker requires the network before it opens. A friend's picker opens
  // offline, and updateServer later declines to send.
  if (!NetworkClient::checkOnlineWithAlert()) return;
  selectedUserID.reset();
  pushPicker(localized("Default Sound", "Default Sound", "Localizable"),
             storedTone(kTonesDefaultIndexKey), "");
}

void RingtonesViewController::pushPicker(const std::string& title, int current,
                                         const std::string& noOwnToneTitle) {
  auto picker = std::make_shared<RingtoneSelectController>();
  picker->noOwnToneTitle = noOwnToneTitle;
  // The picker holds this screen weakly, so it must be owned by a shared_ptr.
  picker->ringtonePickerDelegate =
      std::static_pointer_cast<RingtonesViewController>(shared_from_this());
  picker->setTitle(title);
  picker->currentSelectedIndex = current;
  if (auto* nav = navigationController()) nav->pushViewController(picker, true);
}

void RingtonesViewController::selectAlertMode() {
  QN_CHECK_MAIN_THREAD();
  // Selected indexes set from code while the screen is hidden are not stored and play nothing.
  if (!isVisible()) return;
  const int mode = modeControl_->selectedIndex();
  if (mode < 0) return;
  UserDefaults::standard().setInteger(kTonesModeKey, mode);
  // Tones plays the stored default tone and Beep previews tone 0. Silent is stored but plays
  // nothing.
  if (mode == 1)
    playTone(storedTone(kTonesDefaultIndexKey), false);
  else if (mode == 0)
    playTone(0, true);
}

void RingtonesViewController::ringtonePickerController(RingtoneSelectController&, int n) {
  if (n < 0 || n >= RingtoneSelectController::kToneCount) return;
  // Tone 0 is not played: in a friend's picker it means no tone of their own.
  if (n > 0) playTone(n, false);
  if (selectedUserID) {
    MessageAudioController::userToSoundMap()[*selectedUserID] = Value(n);
    if (!MessageAudioController::writeUserToSoundMap())
      reportNonFatal("Could not write the alert tones file");
  } else {
    UserDefaults::standard().setInteger(kTonesDefaultIndexKey, n);
    defaultButton_->setTitle(RingtoneSelectController::toneNameForIndex(n));
  }
  updateServer();
  // Reloading refreshes each row's tone in its detail text.
  if (isViewLoaded()) tableView().reloadData();
}

}  // namespace qn
