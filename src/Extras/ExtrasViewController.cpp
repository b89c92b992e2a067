/*
 * Lists the six extras in a grouped table and opens one when its row is picked. screenNameForExtra
 * turns a row's identifier into a class name and a layout. The factory found under that class name
 * makes the screen, and showWidgetFor titles it and pushes it on the navigation controller. A
 * missing or throwing factory is reported, and the list stays where it is.
 */
#include "Extras/ExtrasViewController.h"

#include <exception>

#include "Operations/ReportErrorOperation.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/ThreadCheck.h"
#include "platform/ui/NavigationController.h"

namespace qn {

ExtrasViewController::ExtrasViewController(ExtraScreenTable screens)
    : screens_(std::move(screens)) {
  setTitle(localized("Extras", "Extras"));
  setTabBarItem({title(), "extras-tab.png", std::nullopt});
}

const std::vector<Extra>& ExtrasViewController::extras() {
  // Built once, on the first call, and shared by every instance.
  static const std::vector<Extra> list{
      {"ombrel.extras.VoiceChanger", "Voice Changer"},
      {"ombrel.extras.Emoji", "Emoji Name"},
      {"ombrel.extras.Groups", "Groups"},
      {"ombrel.extras.Favorites", "Favorites"},
      {"ombrel.extras.Ringtones", "Alert Tones"},
      {"ombrel.extras.CleanupOptions", "Message Cleanup"},
  };
  return list;
}

ExtrasViewController::ScreenName ExtrasViewController::screenNameForExtra(
    const std::string& identifier) const {
  const auto dot = identifier.rfind('.');
  // With no dot, the whole identifier is the name. For "ombrel.extras.Emoji" the name is "Emoji".
  // If the table has no "EmojiController", the result is class "EmojiViewController" with layout
  // "EmojiView".
  const std::string name = dot == std::string::npos ? identifier : identifier.substr(dot + 1);
  if (screens_.contains(name + "Controller")) return {name + "Controller", name};
  return {name + "ViewController", name + "View"};
}

std::shared_ptr<ui::ViewController> ExtrasViewController::newControllerForExtra(
    const std::string& identifier) {
  const ScreenName screen = screenNameForExtra(identifier);
  const auto factory = screens_.find(screen.className);
  if (factory == screens_.end()) {
    reportNonFatal("No screen " + screen.className + " for extra " + identifier);
    return nullptr;
  }
  // Exceptions from the factory are caught and reported, so a broken screen gives null instead of
  // propagating.
  try {
    return factory->second(screen.layout);
  } catch (const std::exception& e) {
    reportNonFatal("Exception creating " + screen.className + ": " + e.what());
  } catch (...) {
    reportNonFatal("Exception creating " + screen.className);
  }
  return nullptr;
}

void ExtrasViewController::showWidgetFor(const Extra& extra, bool animated) {
  QN_CHECK_MAIN_THREAD();
  auto screen = newControllerForExtra(extra.identifier);
  if (!screen) return;
  screen->setTitle(localized(extra.title, extra.title));
  // Without a navigation controller the screen is dropped, but the use is still sent to Analytics.
  if (auto* nav = navigationController()) nav->pushViewController(std::move(screen), animated);
  Analytics::shared().screen("extras/use/" + extra.identifier);
}

void ExtrasViewController::loadView() {
  table_ = std::make_shared<ui::TableView>(ui::TableView::Style::Grouped);
  table_->setIdentifier("extras");
  table_->setFrame({0, 0, 320, 367});
  auto self = std::static_pointer_cast<ExtrasViewController>(shared_from_this());
  table_->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
  table_->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
  table_->reloadData();
  setLoadedView(table_);
}

int ExtrasViewController::numberOfRows(ui::TableView&, int) {
  return static_cast<int>(extras().size());
}

ui::TableCell ExtrasViewController::cellForRow(ui::TableView&, ui::IndexPath ip) {
  // at() throws for a row past the end of the list.
  const Extra& extra = extras().at(static_cast<std::size_t>(ip.row));
  ui::TableCell cell;
  cell.text = localized(extra.title, extra.title);
  cell.accessory = ui::CellAccessory::DisclosureIndicator;
  return cell;
}

void ExtrasViewController::didSelectRow(ui::TableView& table, ui::IndexPath ip) {
  table.deselectRow();
  // Rows outside the list are ignored after the row is deselected.
  if (ip.row >= 0 && ip.row < numberOfRows(table, 0))
    showWidgetFor(extras()[static_cast<std::size_t>(ip.row)], true);
}

}  // namespace qn
