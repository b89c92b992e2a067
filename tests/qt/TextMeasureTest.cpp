// Text measured for layout is measured as the window draws it: a label sized to its text
// shows all of it at every scale of the window.
#include <QLabel>

#include "QtFixture.h"
#include "platform/ui/Label.h"

namespace qn::qt {
namespace {

using TextMeasure = QtFixture;

TEST_F(TextMeasure, AWrappedLabelSizedToItsTextShowsAllOfIt) {
  // Two long texts, each with a blank line between its paragraphs, so that each label wraps over
  // many lines at 280 points.
  const std::string texts[] = {
      "Greg Tanaka is either not registered with Ombrel or their privacy settings prevent them "
      "from accepting messages right now.\n\nIf this user has an iPhone or other supported "
      "device, you can invite them via text message.",
      "Carol Wexford-Pemberton is either not registered with Ombrel or their privacy settings "
      "prevent them from accepting messages right now.\n\nIf you set up email on your device, "
      "you can send an invitation to this user.",
  };
  // The fractional scales are where a width measured for layout and a width drawn can round
  // differently.
  for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0}) {
    auto scaled = std::make_shared<QtRenderer>(scale);  // measures at its own scale
    // It is made current before the window and labels are created, so sizeToFit measures at this
    // scale.
    ui::ViewHost::setCurrent(scaled);
    auto shown = ui::Window::make({0, 0, 320, 480});
    std::vector<std::shared_ptr<ui::Label>> labels;
    double y = 0;
    for (const auto& text : texts) {
      auto label = std::make_shared<ui::Label>();
      label->setNumberOfLines(0);
      label->setFont(ui::Font::system(17));
      // The height of 10 is only a start value, which sizeToFit replaces.
      label->setFrame({20, y, 280, 10});
      label->setText(text);
      label->sizeToFit();
      y = label->frame().maxY() + 10;
      shown->addSubview(label);
      labels.push_back(label);
    }
    scaled->show(shown, "measure");
    scaled->syncNow();
    for (const auto& label : labels) {
      auto* widget = qobject_cast<QLabel*>(scaled->widgetFor(*label));
      ASSERT_NE(widget, nullptr);
      // heightForWidth at the contents width is the height the widget needs to draw every line,
      // and it must fit within the height that sizeToFit gave it.
      EXPECT_LE(widget->heightForWidth(widget->contentsRect().width()), widget->height())
          << "scale " << scale << ": the text needs more lines than its label has";
    }
    // The window is dropped before the fixture's renderer is restored. The event pass then lets
    // pending deletions run before the next scale.
    shown.reset();
    ui::ViewHost::setCurrent(renderer);
    QApplication::processEvents();
  }
}

}  // namespace
}  // namespace qn::qt
