// Touch events and value changes of the controls, as the renderer and tests feed them in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/TextField.h"

namespace qn::ui {
namespace {

// Adds an action for each of the seven events that appends the event's short name, so a test
// compares the exact order of events. Each action captures this, so a Recorder must outlive every
// event its control can still fire.
struct Recorder {
  std::vector<std::string> events;
  void attach(Control& c) {
    const std::pair<ControlEvent, const char*> names[] = {
        {ControlEvent::TouchDown, "down"},
        {ControlEvent::TouchUpInside, "upInside"},
        {ControlEvent::TouchUpOutside, "upOutside"},
        {ControlEvent::TouchCancel, "cancel"},
        {ControlEvent::ValueChanged, "value"},
        {ControlEvent::EditingChanged, "editing"},
        {ControlEvent::EditingDidEndOnExit, "return"}};
    for (auto [event, name] : names)
      c.addAction(event, [this, n = std::string(name)] { events.push_back(n); });
  }
};

TEST(Button, TouchSequencesReportTheirEvents) {
  struct Case {
    const char* name;
    std::function<void(Button&)> drive;
    std::vector<std::string> expected;
  };
  // Each case drives a fresh button, and its expected list must match exactly, with no extra
  // events.
  const Case cases[] = {
      {"tap", [](Button& b) { b.tap(); }, {"down", "upInside"}},
      {"release outside",
       [](Button& b) {
         b.touchDown();
         b.touchUp(false);
       },
       {"down", "upOutside"}},
      {"cancel",
       [](Button& b) {
         b.touchDown();
         b.touchCancel();
       },
       {"down", "cancel"}},
      {"up without down",
       [](Button& b) {
         // An up or a cancel without an earlier down is not a touch, so neither reports anything.
         b.touchUp(true);
         b.touchCancel();
       },
       {}},
      {"second down while held",
       [](Button& b) {
         // A second down while the button is already held reports no second "down", and the touch
         // still ends with one "upInside".
         b.touchDown();
         b.touchDown();
         b.touchUp(true);
       },
       {"down", "upInside"}},
      {"disabled",
       [](Button& b) {
         b.setEnabled(false);
         b.tap();
       },
       {}},
      {"disabled while held",
       [](Button& b) {
         // Disabling a held button ends the touch and reports "cancel", even though no up or
         // cancel was fed in.
         b.touchDown();
         b.setEnabled(false);
       },
       {"down", "cancel"}},
      {"hidden",
       [](Button& b) {
         b.setHidden(true);
         b.tap();
       },
       {}},
  };
  for (const auto& c : cases) {
    auto button = std::make_shared<Button>();
    Recorder r;
    r.attach(*button);
    c.drive(*button);
    EXPECT_EQ(r.events, c.expected) << c.name;
    // Every case, including those that end by disabling or cancelling, must leave the button
    // neither highlighted nor tracking.
    EXPECT_FALSE(button->isHighlighted()) << c.name;
    EXPECT_FALSE(button->isTracking()) << c.name;
  }
}

TEST(Button, ShowsTheTitleAndImageOfItsState) {
  auto b = std::make_shared<Button>();
  b->setTitle("Talk");
  b->setTitle("Talking", ControlState::Highlighted);
  b->setImage("mic.png");
  EXPECT_EQ(b->currentTitle(), "Talk");
  b->touchDown();
  EXPECT_TRUE(b->isHighlighted());
  EXPECT_EQ(b->currentTitle(), "Talking");
  EXPECT_EQ(b->currentImage(), "mic.png");  // no highlighted image: the normal one
  b->touchUp(true);
  // Once disabled, the button shows the normal title "Talk" again, because no title was set for
  // the disabled state.
  b->setEnabled(false);
  EXPECT_EQ(b->currentTitle(), "Talk");
}

TEST(Controls, UserChangesReportAndCodeChangesDoNot) {
  auto sw = std::make_shared<Switch>();
  auto slider = std::make_shared<Slider>();
  auto seg = std::make_shared<SegmentedControl>();
  Recorder rs, rl, rg;
  rs.attach(*sw);
  rl.attach(*slider);
  rg.attach(*seg);

  // setOn is a change made by code and reports nothing. userToggled(true) on a switch that is
  // already on is no change. Only userToggled(false) adds the single "value".
  sw->setOn(true);
  sw->userToggled(true);  // no change
  sw->userToggled(false);
  EXPECT_EQ(rs.events, (std::vector<std::string>{"value"}));

  slider->setRange(0, 10);
  // 42 is clamped to the top of the range 0 to 10, and the move reports one event.
  slider->userMoved(42);
  EXPECT_EQ(slider->value(), 10);
  EXPECT_EQ(rl.events.size(), 1u);

  seg->setTitles({"Public", "Private"});
  seg->setSegmentEnabled(1, false);
  // Segment 1 is disabled and 5 is out of range, so neither selects anything and selectedIndex
  // stays -1.
  seg->userSelected(1);
  seg->userSelected(5);
  EXPECT_EQ(seg->selectedIndex(), -1);
  seg->userSelected(0);
  EXPECT_EQ(seg->selectedIndex(), 0);
  seg->userSelected(0);  // a tap on the selected segment changes nothing
  // The list holds one "value", from selecting segment 0, so the repeated tap on segment 0 adds no
  // value change, although the taps still report "upInside".
  EXPECT_EQ(rg.events, (std::vector<std::string>{"value", "upInside", "upInside"}));
}

TEST(TextField, TypingAndReturn) {
  auto f = std::make_shared<TextField>();
  Recorder r;
  r.attach(*f);
  f->type("Hik");
  f->type("ers");
  EXPECT_EQ(f->text(), "Hikers");
  EXPECT_TRUE(f->isEditing());
  bool allow = false;
  // Each type call reported one "editing". While shouldReturn gives false, pressReturn keeps
  // editing and reports nothing; once it gives true, editing ends with one "return".
  f->setShouldReturn([&] { return allow; });
  f->pressReturn();
  EXPECT_TRUE(f->isEditing());
  allow = true;
  f->pressReturn();
  EXPECT_FALSE(f->isEditing());
  EXPECT_EQ(r.events, (std::vector<std::string>{"editing", "editing", "return"}));
}

// The spinner is hidden both before it first animates and after it stops.
TEST(ActivityIndicator, HiddenWhileStopped) {
  auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicator::Style::LargeWhite);
  EXPECT_TRUE(spinner->isHidden());
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
  spinner->stopAnimating();
  EXPECT_TRUE(spinner->isHidden());
}

}  // namespace
}  // namespace qn::ui
