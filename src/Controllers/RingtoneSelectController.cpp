/*
 * Lists the kToneCount tones by their names in the alerttones table, with a check on
 * currentSelectedIndex. A tap moves the check and reports the row to the delegate. The controller
 * is its table's own data source and delegate, and tableView() loads the view first so that table_
 * exists.
 */
#include "Controllers/RingtoneSelectController.h"

#include <fmt/format.h>

#include "Classes/UserDefaultsKeys.h"
#include "platform/Localization.h"
#include "platform/TextFormat.h"
#include "platform/UserDefaults.h"

namespace qn {

std::string RingtoneSelectController::toneNameForIndex(int n) {
  const std::string key = fmt::format("tone{}", n);
  return localized(key, key, "alerttones");
}

std::string RingtoneSelectController::defaultToneTitle() {
  const auto n = UserDefaults::standard().integerForKey(kTonesDefaultIndexKey);
  // A stored index outside 0–31, such as 40, names tone 0 instead.
  return fillFormat(defaultTable("Default (%@)"),
                    toneNameForIndex(n >= 0 && n < kToneCount ? static_cast<int>(n) : 0));
}

std::string RingtoneSelectController::senderToneTitle() {
  return defaultTable("Sender's Tone");
}

ui::TableView& RingtoneSelectController::tableView() {
  // Called for its side effect: it loads the view, which creates table_.
  view();
  return *table_;
}

void RingtoneSelectController::loadView() {
  table_ = std::make_shared<ui::TableView>();
  table_->setIdentifier("ringtones");
  table_->setFrame({0, 0, 320, 416});
  // The controller must already be owned by a shared_ptr for shared_from_this to work.
  auto self = std::static_pointer_cast<RingtoneSelectController>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  setLoadedView(table_);
  table_->reloadData();
}

void RingtoneSelectController::viewWillAppear(bool) {
  tableView().reloadData();
  // Row 0 is already at the top, so only rows 1–31 are scrolled to.
  if (currentSelectedIndex >= 1 && currentSelectedIndex < kToneCount)
    table_->scrollToRow({0, currentSelectedIndex});
}

ui::TableCell RingtoneSelectController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  ui::TableCell cell;
  cell.text = ip.row == 0 && !noOwnToneTitle.empty() ? noOwnToneTitle : toneNameForIndex(ip.row);
  cell.accessory =
      ip.row == currentSelectedIndex ? ui::CellAccessory::Checkmark : ui::CellAccessory::None;
  return cell;
}

void RingtoneSelectController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  // Rows outside 0–31 are ignored, so the delegate only receives valid tone indexes.
  if (ip.row < 0 || ip.row >= kToneCount) return;
  currentSelectedIndex = ip.row;
  table.reloadData();
  table.deselectRow();
  if (auto delegate = ringtonePickerDelegate.lock())
    delegate->ringtonePickerController(*this, ip.row);
}

}  // namespace qn
