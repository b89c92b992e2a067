// Holding the talk button with the mouse and with the space bar, as a person does.
#include <QKeyEvent>
#include <QLineEdit>
#include <string>
#include <vector>

#include "QtFixture.h"
#include "platform/ui/Button.h"
#include "platform/ui/TextField.h"

namespace qn::qt {
namespace {

class TalkButton : public QtFixture {
 protected:
  TalkButton() {
    button = std::make_shared<ui::Button>();
    button->setFrame({60, 300, 200, 80});
    button->setTitle("Hold to Talk");
    button->setHoldsWithSpaceBar(true);
    window->addSubview(button);
    const std::pair<ui::ControlEvent, const char*> names[] = {
        {ui::ControlEvent::TouchDown, "down"},
        {ui::ControlEvent::TouchUpInside, "upInside"},
        {ui::ControlEvent::TouchUpOutside, "upOutside"},
        {ui::ControlEvent::TouchCancel, "cancel"}};
    for (auto [event, name] : names)
      button->addAction(event, [this, n = std::string(name)] { events.push_back(n); });
    showWindow();
    widget = widgetOf(*button);
  }

  void sendKey(QEvent::Type type, bool autoRepeat) {
    QKeyEvent e(type, Qt::Key_Space, Qt::NoModifier, " ", autoRepeat);
    QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : top, &e);
  }

  std::shared_ptr<ui::Button> button;
  QWidget* widget = nullptr;
  std::vector<std::string> events;
};

TEST_F(TalkButton, MouseHoldAndRelease) {
  ASSERT_TRUE(widget);
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(button->isHighlighted());
  // Dragging out and back changes nothing: the recording must not stop and restart.
  QTest::mouseMove(widget, QPoint(-50, -50));
  QTest::mouseMove(widget, QPoint(30, 30));
  EXPECT_EQ(events, (std::vector<std::string>{"down"}));
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(30, 30));
  EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));

  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(20, 20));
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(-40, 10));
  EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside", "down", "upOutside"}));
  EXPECT_FALSE(button->isHighlighted());
}

TEST_F(TalkButton, SpaceBarHoldIgnoresAutoRepeat) {
  sendKey(QEvent::KeyPress, false);
  for (int i = 0; i < 5; ++i) {
    sendKey(QEvent::KeyRelease, true);
    sendKey(QEvent::KeyPress, true);
  }
  EXPECT_EQ(events, (std::vector<std::string>{"down"}));
  EXPECT_TRUE(renderer->isSpaceBarHolding());
  sendKey(QEvent::KeyRelease, false);
  EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
  EXPECT_FALSE(renderer->isSpaceBarHolding());
}

// A key as X delivers it: to the window, with X's time stamp, marked as a repeat only where
// Qt saw the repeat's release and press together.
struct XKey {
  QEvent::Type type;
  quint64 stamp;
  bool markedRepeat;
};

class SpaceBarUnderX : public TalkButton, public ::testing::WithParamInterface<bool> {
 protected:
  void deliver(const XKey& k) {
    QKeyEvent e(k.type, Qt::Key_Space, Qt::NoModifier, " ", k.markedRepeat);
    e.setTimestamp(k.stamp);
    QApplication::sendEvent(top->windowHandle(), &e);
  }
};

// Held for seconds: the first repeat comes at about 660 ms, then one every 40 ms, each a
// release and a press with one time stamp. Only the last release ends the hold.
TEST_P(SpaceBarUnderX, RepeatsNeverEndAHoldOnlyTheLastReleaseDoes) {
  const bool qtMarksRepeats = GetParam();
  deliver({QEvent::KeyPress, 10'000, false});
  for (quint64 at = 10'660; at < 14'000; at += 40) {
    deliver({QEvent::KeyRelease, at, qtMarksRepeats});
    deliver({QEvent::KeyPress, at, qtMarksRepeats});
    // Whatever else the loop has to do between two repeats.
    QApplication::processEvents();
  }
  EXPECT_EQ(events, std::vector<std::string>{"down"});
  EXPECT_TRUE(renderer->isSpaceBarHolding());

  deliver({QEvent::KeyRelease, 14'010, false});
  // The release is final once no press of a repeat pair has followed it.
  ASSERT_TRUE(QTest::qWaitFor([this] { return events.size() > 1; }, 30'000));
  EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside"}));
  EXPECT_FALSE(renderer->isSpaceBarHolding());

  // A new press right after the release is a new hold, not a repeat.
  deliver({QEvent::KeyPress, 14'100, false});
  EXPECT_EQ(events, (std::vector<std::string>{"down", "upInside", "down"}));
}

INSTANTIATE_TEST_SUITE_P(X11, SpaceBarUnderX, ::testing::Bool(), [](const auto& row) {
  return std::string(row.param ? "QtMarksTheRepeats" : "QtMissesTheRepeatPairs");
});

TEST_F(TalkButton, HeldLooksPressedWithMouseAndSpaceBar) {
  button->setBackgroundColor(ui::Color::rgba(0.75, 0.1, 0.1));
  auto face = [&] {
    renderer->syncNow();
    return widget->grab().toImage();
  };
  const QImage idle = face();
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_NE(face(), idle) << "held with the mouse";
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_EQ(face(), idle);
  sendKey(QEvent::KeyPress, false);
  const QImage held = face();
  EXPECT_NE(held, idle) << "held with the space bar";
  // Darker where the face was its own colour.
  const QPoint inside(widget->width() / 2, 6);
  EXPECT_LT(QColor(held.pixel(inside)).lightness(), QColor(idle.pixel(inside)).lightness());
  sendKey(QEvent::KeyRelease, false);
  EXPECT_EQ(face(), idle);
}

TEST_F(TalkButton, FocusLossCancelsAHold) {
  QWidget other;
  other.resize(100, 100);
  auto activateOther = [&] {
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  };

  sendKey(QEvent::KeyPress, false);
  activateOther();
  EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel"}));
  sendKey(QEvent::KeyRelease, false);  // the late release does nothing

  top->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(20, 20));
  activateOther();
  EXPECT_EQ(events, (std::vector<std::string>{"down", "cancel", "down", "cancel"}));
  EXPECT_FALSE(button->isTracking());
}

TEST_F(TalkButton, SpaceInATextFieldIsText) {
  auto field = std::make_shared<ui::TextField>();
  field->setFrame({20, 20, 280, 30});
  window->addSubview(field);
  auto* edit = qobject_cast<QLineEdit*>(widgetOf(*field));
  ASSERT_TRUE(edit);
  edit->setFocus();
  QTest::keyClicks(edit, "two words");
  EXPECT_EQ(field->text(), "two words");
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace qn::qt
