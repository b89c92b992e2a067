// The shared dialogs, the busy overlay, the hint bubble and the small controls.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Classes/NotificationNames.h"
#include "Classes/QNHintView.h"
#include "Classes/QNUIActionSheet.h"
#include "Classes/QNUIConfirmation.h"
#include "Classes/QNUIShinyButton.h"
#include "Classes/QNUIUtils.h"
#include "Classes/UserStatusControl.h"
#include "Operations/ReportErrorOperation.h"
#include "RecordingViewHost.h"
#include "TestEnvironment.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Button.h"
#include "platform/ui/Controls.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Window.h"

namespace qn {
namespace {

class Dialogs : public ::testing::Test {
 protected:
  // env and host are members, so both exist before this body runs. The body makes host the current
  // ViewHost and captures log lines for the tests to check.
  Dialogs() {
    ui::ViewHost::setCurrent(host);
    setLogSink([this](std::string_view line) { logLines.emplace_back(line); });
  }
  ~Dialogs() override {
    // The destructor body runs before the members are destroyed, so the log sink and the view host
    // are cleared while env is still alive.
    setLogSink(nullptr);
    ui::ViewHost::setCurrent(nullptr);
  }
  test::TestEnvironment env{/*virtualTime=*/true};
  std::shared_ptr<test::RecordingViewHost> host = std::make_shared<test::RecordingViewHost>();
  std::vector<std::string> logLines;
};

TEST_F(Dialogs, ConfirmationRunsTheOperationOfTheChosenButton) {
  struct Case {
    int index;
    bool withCancel;
    std::vector<std::string> expected;
  };
  // Index 1 ("Yes") runs accept and index 0 ("No") runs cancel if one was given. Indices 2 and -1
  // are outside the two buttons and run nothing, and neither does index 0 without a cancel
  // operation.
  const Case cases[] = {{1, true, {"accept"}}, {0, true, {"cancel"}}, {2, true, {}},
                        {-1, true, {}},        {0, false, {}},        {1, false, {"accept"}}};
  for (const auto& c : cases) {
    std::vector<std::string> ran;
    auto object = std::make_shared<int>(7);
    std::weak_ptr<int> watch = object;
    QNUIConfirmation::Operation cancel;
    if (c.withCancel) cancel = [&] { ran.push_back("cancel"); };
    QNUIConfirmation::confirmationWithAlert(
        "Delete all?", object, [&] { ran.push_back("accept"); }, cancel);
    // The test drops its own reference, so only the confirmation can keep the object alive; watch
    // then shows how long the confirmation holds it, whichever button is chosen.
    object.reset();
    ASSERT_EQ(env.alerts().open().size(), 1u);
    const Alert& shown = env.alerts().open().front();
    EXPECT_EQ(shown.title, "");
    EXPECT_EQ(shown.message, "Delete all?");
    EXPECT_EQ(shown.buttons, (std::vector<std::string>{"No", "Yes"}));
    EXPECT_EQ(shown.cancelButtonIndex, 0);
    EXPECT_FALSE(watch.expired()) << "held while the alert is open";
    env.alerts().answer(c.index);
    EXPECT_EQ(ran, c.expected) << "index " << c.index << " cancel op " << c.withCancel;
    EXPECT_TRUE(watch.expired()) << "released after dismissal, index " << c.index;
  }
}

TEST_F(Dialogs, ActionSheetButtonsAndIndices) {
  std::vector<std::string> ran;
  auto op = [&](const char* n) { return [&ran, n] { ran.push_back(n); }; };
  auto full = QNUIActionSheet::confirmationWithAlert("Friend", 0, op("accept"), op("cancel"),
                                                     op("destroy"), "Add", "Cancel", "Block");
  // The destructive button comes first, then accept, then cancel, so indices 0, 1 and 2 map to
  // destroy, accept and cancel.
  EXPECT_EQ(full->buttons(), (std::vector<std::string>{"Block", "Add", "Cancel"}));
  EXPECT_EQ(full->destructiveButtonIndex(), 0);
  EXPECT_EQ(full->cancelButtonIndex(), 2);
  full->show();
  ASSERT_EQ(env.alerts().open().size(), 1u);
  EXPECT_EQ(env.alerts().open().front().style, Alert::Style::ActionSheet);
  EXPECT_EQ(env.alerts().open().front().destructiveButtonIndex, 0);
  // Calling actionSheetDidDismiss directly checks the mapping from index to operation without the
  // presenter. answer(1) then only closes the sheet opened by show, and ran is cleared right
  // after.
  for (int index : {0, 1, 2}) full->actionSheetDidDismiss(index);
  EXPECT_EQ(ran, (std::vector<std::string>{"destroy", "accept", "cancel"}));
  env.alerts().answer(1);

  ran.clear();
  auto destroyOnly =
      QNUIActionSheet::confirmationWithAlertDestroySelector("Delete?", 0, op("destroy"), "Delete");
  // With only a destructive button, "Delete" sits at 0 and "Cancel" at 1. Cancelling runs nothing,
  // and the same sheet can be shown again after it was dismissed.
  EXPECT_EQ(destroyOnly->buttons(), (std::vector<std::string>{"Delete", "Cancel"}));
  destroyOnly->show();
  env.alerts().answer(1);  // Cancel
  EXPECT_TRUE(ran.empty());
  destroyOnly->show();
  env.alerts().answer(0);
  EXPECT_EQ(ran, (std::vector<std::string>{"destroy"}));

  auto acceptOnly =
      QNUIActionSheet::confirmationWithAlertAcceptSelector("Share", 0, op("accept"), "Post");
  EXPECT_EQ(acceptOnly->buttons(), (std::vector<std::string>{"Post", "Cancel"}));
  // -1 means the sheet has no destructive button.
  EXPECT_EQ(acceptOnly->destructiveButtonIndex(), -1);
}

TEST_F(Dialogs, OverlayFadesInAndOutOnceEach) {
  auto view = std::make_shared<ui::View>();
  view->setFrame({0, 0, 320, 480});
  const int errorsBefore = ReportErrorOperation::errorCount();

  QNUIUtils::fadeInOverlay(view);
  auto overlay = QNUIUtils::overlayFor(*view);
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->superview(), view.get());
  EXPECT_EQ(overlay->frame(), view->bounds());
  // The overlay has three subviews: a dimming layer at alpha 0.33, a backing view twice the
  // spinner's width and centred on it, and an animating spinner at index 2.
  ASSERT_EQ(overlay->subviews().size(), 3u);
  EXPECT_DOUBLE_EQ(overlay->subviews()[0]->alpha(), 0.33);
  auto* spinner = dynamic_cast<ui::ActivityIndicator*>(overlay->subviews()[2].get());
  ASSERT_TRUE(spinner);
  EXPECT_TRUE(spinner->isAnimating());
  EXPECT_EQ(overlay->subviews()[1]->frame().width, spinner->frame().width * 2);
  EXPECT_EQ(overlay->subviews()[1]->center(), spinner->center());

  // A second fade-in is refused and reported; still one overlay.
  QNUIUtils::fadeInOverlay(view);
  // The refused second fade-in adds no subview, counts one error and logs a line starting
  // "fadeOutOverlay: View exists (".
  EXPECT_EQ(view->subviews().size(), 1u);
  EXPECT_EQ(ReportErrorOperation::errorCount(), errorsBefore + 1);
  ASSERT_FALSE(logLines.empty());
  EXPECT_EQ(logLines.back().rfind("fadeOutOverlay: View exists (", 0), 0u);

  QNUIUtils::fadeOutOverlay(view);
  // fadeOutOverlay forgets the overlay at once, but the view stays attached until kFadeMs of
  // virtual time has passed.
  EXPECT_FALSE(QNUIUtils::overlayFor(*view));  // off the map at once
  EXPECT_EQ(view->subviews().size(), 1u);      // still fading
  env.loop().advance(Duration(QNUIUtils::kFadeMs));
  EXPECT_TRUE(view->subviews().empty());
  // The whole cycle plays exactly one fade to alpha 1 and one to alpha 0, and every animation
  // played lasts 300 ms.
  EXPECT_EQ(host->alphaAnimationsOf(overlay.get(), 1), 1);
  EXPECT_EQ(host->alphaAnimationsOf(overlay.get(), 0), 1);
  for (const auto& p : host->played) EXPECT_EQ(p.animation.durationMs, 300);

  // A fade-out without overlay reports the view and changes nothing.
  QNUIUtils::fadeOutOverlay(view);
  EXPECT_EQ(ReportErrorOperation::errorCount(), errorsBefore + 2);
  EXPECT_EQ(logLines.back().rfind("fadeOutOverlay: No corresponding view (", 0), 0u);
  EXPECT_TRUE(view->subviews().empty());
}

// Overlays of views that were destroyed without a fade-out do not count as existing, so a new view
// gets its overlay with no error reported.
TEST_F(Dialogs, OverlayOfADeadViewDoesNotBlockANewOne) {
  for (int i = 0; i < 3; ++i) {
    auto view = std::make_shared<ui::View>();
    QNUIUtils::fadeInOverlay(view);  // never faded out; the view dies
  }
  const int errorsBefore = ReportErrorOperation::errorCount();
  auto fresh = std::make_shared<ui::View>();
  QNUIUtils::fadeInOverlay(fresh);
  EXPECT_EQ(ReportErrorOperation::errorCount(), errorsBefore);
  EXPECT_TRUE(QNUIUtils::overlayFor(*fresh));
}

TEST_F(Dialogs, OverlayOnTheMainWindow) {
  auto window = ui::Window::make();
  // The window just made is the one that the main-window calls put the overlay on and take it off.
  QNUIUtils::fadeInOverlayOnMainWindow();
  EXPECT_TRUE(QNUIUtils::overlayFor(*window));
  QNUIUtils::fadeOutOverlayOnMainWindow();
  env.loop().advance(Duration(QNUIUtils::kFadeMs));
  EXPECT_TRUE(window->subviews().empty());
}

TEST_F(Dialogs, HintPointsFromItsAnchorAndDismisses) {
  auto window = ui::Window::make({0, 0, 320, 480});
  auto anchor = std::make_shared<ui::View>();
  anchor->setFrame({40, 60, 40, 40});  // centre (60, 80)
  window->addSubview(anchor);

  // Orientation 4 is not one of 0 to 3, so no hint is made and the window still holds only the
  // anchor.
  EXPECT_FALSE(QNHintView::showHintWithText("Hold to talk", *anchor, 4));
  EXPECT_EQ(window->subviews().size(), 1u);

  struct Case {
    int orientation;
    bool closeRight, closeTop, mirrorH, mirrorV;
  };
  // The close button sits at the bubble's bottom-left for 0, bottom-right for 1, top-left for 2
  // and top-right for 3. The bubble is mirrored both ways for 0, vertically for 1, horizontally
  // for 2 and not at all for 3. For 0 its origin is the anchor's centre (60, 80); for 2 its bottom
  // edge is at y 80.
  for (const Case c : {Case{0, false, false, true, true}, Case{1, true, false, false, true},
                       Case{2, false, true, true, false}, Case{3, true, true, false, false}}) {
    auto hint = QNHintView::showHintWithText("Hold to talk", *anchor, c.orientation);
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->superview(), window.get());
    EXPECT_EQ(hint->frame(), window->frame());
    auto* bubble = dynamic_cast<ui::ImageView*>(hint->subviews()[1].get());
    auto* close = hint->find("hintClose");
    ASSERT_TRUE(bubble && close);
    EXPECT_EQ(bubble->mirroredHorizontally(), c.mirrorH) << c.orientation;
    EXPECT_EQ(bubble->mirroredVertically(), c.mirrorV) << c.orientation;
    const ui::Rect b = bubble->frame(), x = close->frame();
    EXPECT_EQ(x.width, 44);
    EXPECT_EQ(x.x, c.closeRight ? b.maxX() - 44 : b.x) << c.orientation;
    EXPECT_EQ(x.y, c.closeTop ? b.y : b.maxY() - 44) << c.orientation;
    if (c.orientation == 0) {
      EXPECT_EQ(b.origin(), (ui::Point{60, 80}));
    }
    if (c.orientation == 2) {
      EXPECT_EQ(b.maxY(), 80);
    }
    // Tapping close takes the hint off the window once 250 ms of virtual time has passed.
    static_cast<ui::Button*>(close)->tap();
    env.loop().advance(Duration(250));
    EXPECT_FALSE(hint->superview()) << c.orientation;
  }
}

TEST_F(Dialogs, HintFlashesOnTouchAndGoesAtTheTwentieth) {
  auto window = ui::Window::make({0, 0, 320, 480});
  auto anchor = std::make_shared<ui::View>();
  // The anchor's centre (320, 420) lies on the right edge of the 320-wide window, leaving no room
  // to its right, yet the text frame must not get a negative width.
  anchor->setFrame({300, 400, 40, 40});  // centre outside to the right: no negative sizes
  window->addSubview(anchor);
  auto hint = QNHintView::showHintWithText("Tap here", *anchor, 0);
  ASSERT_TRUE(hint);
  EXPECT_GE(hint->find("hintText")->frame().width, 0);

  // A touch on the backdrop lands on the hint itself.
  ui::View* hit = window->hitTest({5, 5});
  ASSERT_EQ(hit, hint.get());
  // kFlashesBeforeDismiss - 1 touches give 19 flashes. A full second later the hint is still
  // shown, so touches alone do not dismiss it; the twentieth touch removes it after 250 ms.
  for (int i = 1; i < QNHintView::kFlashesBeforeDismiss; ++i) hit->touched({5, 5});
  EXPECT_EQ(hint->numFlashes(), 19);
  env.loop().advance(Duration(1000));
  EXPECT_EQ(hint->superview(), window.get());
  hit->touched({5, 5});
  env.loop().advance(Duration(250));
  EXPECT_FALSE(hint->superview());
}

TEST_F(Dialogs, StatusControlPostsItsObjectOnTap) {
  std::vector<std::string> seen;
  ObserverSet observers;
  observers.add(std::string(kQuarnelChangeUserState), [&](const Notification& n) {
    auto* id = n.objectAs<std::string>();
    seen.push_back(id ? *id : "?");
  });
  auto control = std::make_shared<UserStatusControl>();
  control->setObject(std::string("u42"));
  // Before addActions a tap posts nothing, so only the second tap posts, with "u42" as its object.
  // "?" would mark an object that is not a string.
  control->tap();  // no actions yet
  control->addActions();
  control->tap();
  EXPECT_EQ(seen, (std::vector<std::string>{"u42"}));
}

TEST(ShinyButton, BorderAndPressedOverlayWithoutGloss) {
  auto b = std::make_shared<QNUIShinyButton>();
  // Defaults: corner radius 8, a 1-point border in white 0.5 at alpha 0.5, a grey overlay at alpha
  // 0.75 while pressed, and no gloss. The shine has five stops.
  EXPECT_EQ(b->cornerRadius(), 8);
  EXPECT_EQ(b->borderWidth(), 1);
  EXPECT_EQ(b->borderColor(), ui::Color::white(0.5, 0.5));
  EXPECT_EQ(b->highlightOverlay(), std::optional(ui::Color::rgba(0.5, 0.5, 0.5, 0.75)));
  EXPECT_TRUE(b->gloss().empty());
  auto stops = QNUIShinyButton::shineStops();
  ASSERT_EQ(stops.size(), 5u);
  EXPECT_EQ(stops[1].location, stops[2].location);  // the hard edge
}

}  // namespace
}  // namespace qn
