// The main screen drawn by the Qt renderer: its list rows, the space bar holding the talk
// button, and alerts that open while Talk is held. Saves a screenshot beside the renderer's
// own.
#include <QDir>
#include <QKeyEvent>
#include <QMessageBox>
#include <set>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "QtFixture.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "qt/QtAlertPresenter.h"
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

  // Signed up, with no recipient chosen: a press on Talk is refused with an alert, in a
  // message box over the window, on the next turn of the loop.
  void pressWithoutRecipient() {
    ASSERT_TRUE(NetworkClient::storeUsername("alice", "secret"));
    UserDefaults::standard().setBool(std::string(kTermsAcceptedKey), true);
    Contact self;
    self.name = "Alice";
    self.setPrefsForPrefix("quarnel_sender");
    AlertPresenter::setShared(std::make_shared<QtAlertPresenter>(top));
  }
  QMessageBox* openAlert() {
    QMessageBox* box = nullptr;
    if (!QTest::qWaitFor(
            [&] { return (box = top->findChild<QMessageBox*>()) && box->isVisible(); }))
      return nullptr;
    return box;
  }
  // A Space key event with the time stamp the display server gave it.
  static void sendSpace(QEvent::Type type, bool autoRepeat, quint64 stamp) {
    QKeyEvent key(type, Qt::Key_Space, Qt::NoModifier, " ", autoRepeat);
    key.setTimestamp(stamp);
    QWidget* to =
        QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QApplication::sendEvent(to, &key);
  }

  std::unique_ptr<platform::audio::VirtualAudioBackend> backend;
  std::unique_ptr<OperationQueue> queue;
  std::unique_ptr<MessageAudioController> coordinator;
  std::shared_ptr<FirstViewController> screen;
};

TEST_F(MainScreenRender, AnAlertOpeningWhileTalkIsHeldWithTheMouseStaysAndNothingBreaks) {
  pressWithoutRecipient();
  QWidget* talk = widgetOf(*screen->views().pushTalkButton);
  ASSERT_TRUE(talk);
  QTest::mousePress(talk, Qt::LeftButton, {}, talk->rect().center());
  // The alert takes the focus: the finger on the mouse is cancelled, and the screen's answer
  // to that rebuilds the window's toolbar while the renderer walks the window's widgets.
  QMessageBox* box = openAlert();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->text().contains("Please choose a recipient first."))
      << box->text().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->views().pushTalkButton->isTracking(); }));
  QTest::mouseRelease(talk, Qt::LeftButton, {}, talk->rect().center());
  QTest::qWait(300);  // the button's fades run out
  EXPECT_TRUE(box->isVisible()) << "the alert stays until it is answered";
  EXPECT_FALSE(screen->isRecording());
}

// How the display server's repeats of a held Space reach the app: marked as repeats, or,
// when Qt did not see a release and its press together, as a release and a press with one
// time stamp.
struct KeyRepeats {
  const char* name;
  bool marked;
};

class KeyHoldingTalk : public MainScreenRender, public ::testing::WithParamInterface<KeyRepeats> {};

TEST_P(KeyHoldingTalk, NeverAnswersTheAlertItBroughtUp) {
  pressWithoutRecipient();
  top->activateWindow();
  sendSpace(QEvent::KeyPress, false, 1000);
  QMessageBox* box = openAlert();
  ASSERT_TRUE(box);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }));
  for (quint64 stamp = 1500; stamp < 1800; stamp += 40) {
    if (GetParam().marked) {
      sendSpace(QEvent::KeyRelease, true, stamp);
      sendSpace(QEvent::KeyPress, true, stamp);
    } else {
      sendSpace(QEvent::KeyRelease, false, stamp);
      sendSpace(QEvent::KeyPress, false, stamp);
    }
  }
  sendSpace(QEvent::KeyRelease, false, 1900);
  QTest::qWait(50);
  EXPECT_TRUE(box->isVisible()) << "the key that held Talk answered the alert";
  EXPECT_EQ(top->findChildren<QMessageBox*>().size(), 1u) << "the held key pressed Talk again";

  // A new press of the same key is the person's answer.
  sendSpace(QEvent::KeyPress, false, 5000);
  sendSpace(QEvent::KeyRelease, false, 5100);
  EXPECT_TRUE(QTest::qWaitFor([&] { return top->findChild<QMessageBox*>() == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Repeats, KeyHoldingTalk,
                         ::testing::Values(KeyRepeats{"Marked", true},
                                           KeyRepeats{"AsReleaseAndPress", false}),
                         [](const auto& row) { return std::string(row.param.name); });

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
