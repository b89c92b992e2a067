// The main screen drawn by the Qt renderer: its list rows, and the space bar holding the
// talk button. Saves a screenshot beside the renderer's own.
#include <QDir>
#include <QKeyEvent>
#include <set>

#include "Classes/MainAppDelegate.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "QtFixture.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "qt/TableWidget.h"

namespace qn::qt {
namespace {

class MainScreenRender : public QtFixture {
 protected:
  MainScreenRender() {
    MainAppDelegate::shared().releaseStore();
    auto* context = MainAppDelegate::shared().managedObjectContext();
    const double now = Date::now().secondsSince1970;
    int i = 0;
    for (const char* name : {"Bob", "Carol"}) {
      Contact c;
      c.userID = std::string(name) + "-id";
      c.name = name;
      auto* conversation = MainAppDelegate::fetchConversationForContact(
          c, Date{now - 600 + 60 * i++}, *context, true, true);
      conversation->setRecipient(c);
    }
    MainAppDelegate::saveContext(context);
    backend = std::make_unique<platform::audio::VirtualAudioBackend>(RunLoop::main());
    queue = std::make_unique<OperationQueue>("network", 1);
    coordinator = std::make_unique<MessageAudioController>(*backend, *queue, *context);
    screen = std::make_shared<FirstViewController>([this] { return coordinator.get(); });
    auto nav = std::make_shared<ui::NavigationController>(screen);
    nav->setNavigationBarHidden(true);
    nav->setTabBarItem(screen->tabBarItem());
    auto tabs = std::make_shared<ui::TabBarController>();
    tabs->setViewControllers({nav});
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    showWindow();
  }
  ~MainScreenRender() override {
    window->setRootViewController(nullptr);
    screen.reset();
    coordinator.reset();
    queue.reset();
    backend.reset();
    MainAppDelegate::shared().releaseStore();
  }

  std::unique_ptr<platform::audio::VirtualAudioBackend> backend;
  std::unique_ptr<OperationQueue> queue;
  std::unique_ptr<MessageAudioController> coordinator;
  std::shared_ptr<FirstViewController> screen;
};

TEST_F(MainScreenRender, ListRowsAndTheSpaceBarReachTheTalkButton) {
  auto* table = dynamic_cast<TableWidget*>(widgetOf(*screen->views().tableView));
  ASSERT_TRUE(table);
  // A header and the two conversations, newest first.
  ASSERT_EQ(table->model().rowCount(), 3);
  EXPECT_EQ(table->model().data(table->model().index(1), Qt::DisplayRole).toString(), "Carol");

  table->list()->setFocus();
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : top, &press);
  EXPECT_TRUE(screen->views().pushTalkButton->isTracking()) << "the space bar holds the button";
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(QApplication::focusWidget() ? QApplication::focusWidget() : top,
                          &release);
  EXPECT_FALSE(screen->views().pushTalkButton->isTracking());

  renderer->syncNow();
  QTest::qWait(300);  // fades and layouts settle
  const QImage shot = top->grab().toImage();
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 20u);
  QDir().mkpath(OMBREL_SCREENSHOT_DIR);
  const QString path = QStringLiteral(OMBREL_SCREENSHOT_DIR "/main-screen.png");
  ASSERT_TRUE(shot.save(path));
  RecordProperty("screenshot", path.toStdString());
}

}  // namespace
}  // namespace qn::qt
