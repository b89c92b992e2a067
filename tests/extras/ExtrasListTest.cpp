// The extras list: which screen each extra opens, a screen that fails to build, and a fresh
// screen for every pick.
#include <gtest/gtest.h>

#include <stdexcept>

#include "../support/TestEnvironment.h"
#include "Extras/ExtrasViewController.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableView.h"

namespace qn {
namespace {

// A screen that remembers the layout it was made with.
class MadeScreen : public ui::ViewController {
 public:
  explicit MadeScreen(std::string layout) : layout(std::move(layout)) {}
  std::string layout;
};

// Fixture whose factory table has one entry per screen class; each entry records its class name in
// `made` and returns a MadeScreen, so a test sees both which factory ran and with what layout.
class ExtrasListTest : public ::testing::Test {
 protected:
  ExtrasListTest() {
    // The loop variable points at a string literal, so each lambda's captured `name` stays valid
    // after the loop ends.
    for (const char* name :
         {"VoiceChangerController", "CleanupOptionsController", "GroupsViewController",
          "EmojiViewController", "RingtonesViewController", "FavoritesViewController"})
      screens[name] = [this, name](const std::string& layout) {
        made.push_back(name);
        return std::make_shared<MadeScreen>(layout);
      };
  }
  // The list at the root of a navigation controller, as the Extras tab shows it.
  std::shared_ptr<ui::NavigationController> showList() {
    // The list copies the table when it is built, so a test that swaps a factory must do it before
    // calling showList.
    list = std::make_shared<ExtrasViewController>(screens);
    auto nav = std::make_shared<ui::NavigationController>(list);
    nav->view();
    list->view();
    return nav;
  }
  ui::TableView& table() { return static_cast<ui::TableView&>(*list->view()); }
  // Finds the row by the identifier's position in extras() and selects it in section 0; an
  // identifier with no matching row selects nothing.
  void pick(const std::string& identifier) {
    const auto& all = ExtrasViewController::extras();
    for (std::size_t row = 0; row < all.size(); ++row)
      if (all[row].identifier == identifier) table().userSelectedRow({0, static_cast<int>(row)});
  }

  test::TestEnvironment env;
  ExtraScreenTable screens;
  std::vector<std::string> made;
  std::shared_ptr<ExtrasViewController> list;
};

TEST_F(ExtrasListTest, EachExtraOpensItsOwnScreenWithItsLayoutAndTitle) {
  struct Row {
    const char* name;
    const char* className;
    const char* layout;
  };
  const Row rows[] = {
      {"VoiceChanger", "VoiceChangerController", "VoiceChanger"},
      {"CleanupOptions", "CleanupOptionsController", "CleanupOptions"},
      {"Groups", "GroupsViewController", "GroupsView"},
      {"Emoji", "EmojiViewController", "EmojiView"},
      {"Ringtones", "RingtonesViewController", "RingtonesView"},
      {"Favorites", "FavoritesViewController", "FavoritesView"},
  };
  auto nav = showList();
  ASSERT_EQ(table().numberOfRows(0), 6);
  for (const Row& row : rows) {
    // For example "Groups" gives "ombrel.extras.Groups".
    const std::string identifier = std::string("ombrel.extras.") + row.name;
    pick(identifier);
    ASSERT_EQ(nav->viewControllers().size(), 2u) << row.name;
    auto* screen = dynamic_cast<MadeScreen*>(nav->topViewController());
    ASSERT_NE(screen, nullptr) << row.name;
    EXPECT_EQ(made.back(), row.className);
    EXPECT_EQ(screen->layout, row.layout);
    EXPECT_FALSE(screen->title().empty());
    // Popping without animation brings the stack back to just the list, so the next pick again
    // expects two controllers.
    nav->popViewController(false);
  }
  // One factory call per pick, six in all.
  EXPECT_EQ(made.size(), 6u);
}

TEST_F(ExtrasListTest, AScreenThatFailsToBuildIsReportedOnceAndNothingIsPushed) {
  screens["EmojiViewController"] = [](const std::string&) -> std::shared_ptr<ui::ViewController> {
    throw std::runtime_error("layout missing");
  };
  auto nav = showList();
  // The count is read through the class, so the test compares against its value just before the
  // pick.
  const int errorsBefore = ReportErrorOperation::errorCount();
  pick("ombrel.extras.Emoji");
  EXPECT_EQ(ReportErrorOperation::errorCount(), errorsBefore + 1);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  pick("ombrel.extras.VoiceChanger");
  EXPECT_EQ(nav->viewControllers().size(), 2u) << "the list still works";
}

TEST_F(ExtrasListTest, PickingTheSameExtraTwiceMakesTwoScreens) {
  auto nav = showList();
  pick("ombrel.extras.CleanupOptions");
  // A weak pointer, so the check below holds only if nothing else keeps the first screen alive.
  std::weak_ptr<ui::ViewController> first = nav->viewControllers().back();
  nav->popViewController(false);
  // The condition is never true, so this runs for the whole transition time plus 50 ms of margin.
  env.runUntil([] { return false; },
               std::chrono::milliseconds(ui::ViewController::kTransitionMs + 50));
  EXPECT_TRUE(first.expired()) << "gone once the user went back";
  pick("ombrel.extras.CleanupOptions");
  // A second factory call shows the pick built a new screen rather than reusing the first.
  EXPECT_EQ(made.size(), 2u);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
}

}  // namespace
}  // namespace qn
