/*
 * Builds a help card sized to its text, inside a container exactly as wide as the table.
 */
#include "Controllers/HelpView.h"

#include <algorithm>

#include "platform/ui/Label.h"

namespace qn {

std::shared_ptr<ui::View> makeHelpView(const std::string& text, double tableWidth) {
  auto label = std::make_shared<ui::Label>();
  // The label is first placed 20 points inside a 480-tall strip, so sizeToFit wraps the text at
  // tableWidth minus 40. For a width of 320, it wraps at 280.
  label->setFrame(ui::Rect{0, 0, tableWidth, 480}.inset(20));
  label->setNumberOfLines(0);
  label->setAlignment(ui::TextAlignment::Center);
  label->setFont(ui::Font::italicSystem(14));
  label->setBackgroundColor(ui::Color::rgba(0.9, 0.95, 1.0));
  label->setText(text);
  label->sizeToFit();
  const double height = label->frame().outset(10).height;
  label->setFrame({10, 10, std::max(0.0, tableWidth - 20), height});
  label->setIdentifier("helpText");

  auto container = std::make_shared<ui::View>();
  // The label sits at (10, 10), so growing it by 10 on each side gives a container at the origin,
  // tableWidth wide.
  container->setFrame(label->frame().outset(10));
  container->setBackgroundColor(ui::Color::rgba(0.84, 0.86, 0.9));  // the grouped-table grey
  container->addSubview(label);
  return container;
}

}  // namespace qn
