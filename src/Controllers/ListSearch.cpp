/*
 * Builds the search field, its frame, and the "No results" footer shared by the searchable lists.
 * The caller creates the field, places it with searchFieldFrame and sets its action.
 */
#include "Controllers/ListSearch.h"

#include "platform/Localization.h"
#include "platform/ui/Label.h"

namespace qn {

namespace {
// The margin between the search strip's edges and the field, on every side.
constexpr double kInset = 6;
}  // namespace

std::shared_ptr<ui::TextField> makeSearchField() {
  auto field = std::make_shared<ui::TextField>();
  field->setIdentifier("search");
  field->setPlaceholder(localized("Search", "Search", "Localizable"));
  field->setBackgroundColor(ui::Color::white());
  return field;
}

ui::Rect searchFieldFrame(double width, double top) {
  // For a width of 320 and top 0, the field sits at (6, 6) and is 308 by 32.
  return ui::Rect{0, top, width, kSearchStripHeight}.inset(kInset);
}

std::shared_ptr<ui::View> makeNoMatchesView(double tableWidth) {
  auto label = std::make_shared<ui::Label>();
  label->setIdentifier("noMatches");
  // The label is as wide as the table and 52 points tall.
  label->setFrame({0, 0, tableWidth, 52});
  label->setAlignment(ui::TextAlignment::Center);
  label->setFont(ui::Font::system(15));
  label->setTextColor(ui::Color::white(0.45));
  label->setText(defaultTable("No results"));
  return label;
}

}  // namespace qn
