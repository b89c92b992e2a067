// The main screen drawn by the Qt renderer: its list rows, the space bar holding the talk
// button, and alerts that open while Talk is held. Saves a screenshot beside the renderer's
// own.
#include <fmt/format.h>
#include <QDir>
#include <QKeyEvent>
#include <QToolButton>
#include <cmath>
#include <map>
#include <set>

#include "Classes/MainAppDelegate.h"
#include "Classes/NetworkClient.h"
#include "Classes/QNMessage.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/ConversationMapView.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "QtFixture.h"
#include "platform/Config.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "qt/BarWidgets.h"
#include "qt/Images.h"
#include "qt/MapWidget.h"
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
  AlertSheet* openAlert() {
    AlertSheet* box = nullptr;
    if (!QTest::qWaitFor([&] { return (box = AlertSheet::shownIn(top)) != nullptr; }))
      return nullptr;
    return box;
  }
  static std::size_t alertsRaised() {
    auto& alerts = static_cast<QtAlertPresenter&>(AlertPresenter::shared());
    return alerts.waiting();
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
  AlertSheet* box = openAlert();
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->message().contains("Please choose a recipient first."))
      << box->message().toStdString();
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
  AlertSheet* box = openAlert();
  ASSERT_TRUE(box);
  ASSERT_TRUE(QTest::qWaitFor([&] { return box->isAncestorOf(QApplication::focusWidget()); }));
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
  EXPECT_EQ(alertsRaised(), 1u) << "the held key pressed Talk again";

  // A new press of the talk key answers nothing either; Return does.
  sendSpace(QEvent::KeyPress, false, 5000);
  sendSpace(QEvent::KeyRelease, false, 5100);
  QTest::qWait(50);
  EXPECT_EQ(AlertSheet::shownIn(top), box);
  EXPECT_EQ(alertsRaised(), 1u) << "Space pressed Talk under the alert";
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(QTest::qWaitFor([&] { return AlertSheet::shownIn(top) == nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(Repeats, KeyHoldingTalk,
                         ::testing::Values(KeyRepeats{"Marked", true},
                                           KeyRepeats{"AsReleaseAndPress", false}),
                         [](const auto& row) { return std::string(row.param.name); });

// What Qt's painters complained of while `act` ran.
std::vector<std::string> painterWarningsDuring(const std::function<void()>& act) {
  static std::vector<std::string>* seen = nullptr;
  std::vector<std::string> warnings;
  seen = &warnings;
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        if (text.startsWith("QPainter")) seen->push_back(text.toStdString());
      });
  act();
  qInstallMessageHandler(previous);
  seen = nullptr;
  return warnings;
}

// While Talk is held the screen dims, with the recipient's plate fading in over the dimming,
// and the button shrinks: each widget is painted by one painter, frame after frame.
TEST_F(MainScreenRender, HoldingTalkPaintsEveryFrameCleanly) {
  pressWithoutRecipient();
  UserDefaults::standard().setString("quarnel_recipient_userid", "Bob-id");
  UserDefaults::standard().setString("quarnel_recipient_name", "Bob");
  QWidget* talk = widgetOf(*screen->views().pushTalkButton);
  ASSERT_TRUE(talk);
  const auto warnings = painterWarningsDuring([&] {
    QTest::mousePress(talk, Qt::LeftButton, {}, talk->rect().center());
    // Every frame of the fades, painted as the screen would.
    for (int frame = 0; frame < 30; ++frame) {
      QTest::qWait(10);
      top->repaint();
    }
    QTest::mouseRelease(talk, Qt::LeftButton, {}, talk->rect().center());
  });
  EXPECT_TRUE(warnings.empty()) << fmt::format("{}", fmt::join(warnings, "\n"));
}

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

// The conversations as the keyboard drives them: a row chosen with Return, its messages opened
// with the Right arrow, and Escape back to the list, which has the keyboard on that row.
TEST_F(MainScreenRender, TheListHasTheKeyboardBackAfterAConversationsMessages) {
  auto list = [&] {
    auto* table = dynamic_cast<TableWidget*>(widgetOf(*screen->views().tableView));
    return table ? table->list() : nullptr;
  };
  auto keyboard = [&] {
    return QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(top);
  };
  auto press = [&](Qt::Key key) {
    QTest::keyClick(keyboard(), key);
    renderer->syncNow();
  };
  for (int i = 0; i < 12 && keyboard() != list(); ++i) press(Qt::Key_Tab);
  ASSERT_EQ(keyboard(), list());
  ASSERT_EQ(list()->currentIndex().row(), 1);  // Carol, under the header
  press(Qt::Key_Down);
  press(Qt::Key_Return);  // Bob's: its row now has the round button
  press(Qt::Key_Right);
  auto* nav = screen->navigationController();
  auto* messages = nav->topViewController();
  ASSERT_NE(messages, screen.get());
  // Each screen in full view before the next key, as the person sees it; each transition's
  // end holds both screens until it has run.
  ASSERT_TRUE(QTest::qWaitFor([&] { return messages->isVisible(); }));
  press(Qt::Key_Escape);
  ASSERT_EQ(nav->topViewController(), screen.get());
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen->isVisible(); }));
  EXPECT_EQ(keyboard(), list());
  EXPECT_EQ(list()->currentIndex().row(), 2);
  press(Qt::Key_Up);
  EXPECT_EQ(list()->currentIndex().row(), 1);
}

// A group's map: a pin per member who spoke, the newest one's callout with name and age, and
// the user's own position, all framed on a plain grid (no tile server is configured).
TEST_F(MainScreenRender, MapShowsThreeSpeakersWithTheNewestsCallout) {
  Config::shared().set("location_fix", "52.3600,4.8800,50");
  UserDefaults::standard().setBool("quarnel_notice_location", true);
  UserDefaults::standard().setBool("quarnel_notice_recipient", true);
  auto* context = MainAppDelegate::shared().managedObjectContext();
  Contact team;
  team.userID = "*team";
  team.name = "Team";
  team.isGroup = true;
  const double now = Date::now().secondsSince1970;
  auto* conversation =
      MainAppDelegate::fetchConversationForContact(team, Date{now - 4000}, *context, true, true);
  conversation->setRecipient(team);
  struct Said {
    const char* id;
    const char* name;
    double lat, lon, agoSecs;
  };
  const Said said[] = {{"ann", "Ann", 52.3800, 4.9000, 3 * 3600},
                       {"carl", "Carl", 52.3720, 4.8600, 80 * 60},
                       {"dora", "Dora", 52.3540, 4.9050, 50 * 60}};
  for (const Said& s : said) {
    auto* m = context->insert<QNMessage>();
    m->setMessageID(std::string("msg-") + s.id);
    Contact sender;
    sender.userID = s.id;
    sender.name = s.name;
    m->setSender(sender);
    m->setTimestamp(static_cast<std::int64_t>((now - s.agoSecs) * 1000));
    m->setGeoLat(s.lat);
    m->setGeoLon(s.lon);
    m->setConversation(conversation);
  }
  ASSERT_TRUE(MainAppDelegate::saveContext(context));
  MainAppDelegate::setCurrentRecipient(&team, false);
  screen->hideHelpRecipientView();  // the recipient is chosen: the bubble would only cover the map
  screen->flipMapView();
  EXPECT_TRUE(widgetOf(*screen->views().topView)->findChild<QWidget*>("flipTransition"))
      << "the map turns in";
  QTest::qWait(1300);  // the conversation on the next turn, the framing a second later
  renderer->syncNow();

  auto* map = screen->mapView();
  ASSERT_TRUE(map);
  ASSERT_EQ(map->annotations().size(), 3u);
  EXPECT_EQ(map->selectedAnnotation(), "dora");
  EXPECT_EQ(map->lastPlacemark()->subtitle, "1 hour ago");
  auto* widget = widgetOf(*map);
  ASSERT_TRUE(widget);
  const QImage shot = widget->grab().toImage();
  for (const Said& s : said) {
    // The pin's head: red, where the plane puts it.
    const QPointF head =
        MapWidget::project(map->region(), {s.lat, s.lon}, widget->size()) - QPointF(0, 18);
    ASSERT_TRUE(shot.rect().contains(head.toPoint())) << s.name;
    const QColor c = shot.pixelColor(head.toPoint());
    EXPECT_GT(c.red(), 150) << s.name;
    EXPECT_LT(c.green(), 90) << s.name;
  }
  QDir().mkpath(OMBREL_SCREENSHOT_DIR);
  const QString path = QStringLiteral(OMBREL_SCREENSHOT_DIR "/map-three-pins.png");
  ASSERT_TRUE(top->grab().toImage().save(path));
  RecordProperty("screenshot", path.toStdString());

  // A click on Ann's pin selects it; a drag moves the map, and framing stops following.
  const QPoint ann =
      (MapWidget::project(map->region(), {said[0].lat, said[0].lon}, widget->size()) -
       QPointF(0, 16))
          .toPoint();
  QTest::mouseClick(widget, Qt::LeftButton, {}, ann);
  EXPECT_EQ(map->selectedAnnotation(), "ann");
  const ui::Region before = map->region();
  QTest::mousePress(widget, Qt::LeftButton, {}, QPoint(100, 100));
  QMouseEvent move(QEvent::MouseMove, QPointF(160, 130), widget->mapToGlobal(QPointF(160, 130)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &move);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, QPoint(160, 130));
  EXPECT_LT(map->region().center.longitude, before.center.longitude) << "dragged east: sees west";
  EXPECT_GT(map->region().center.latitude, before.center.latitude);
  EXPECT_TRUE(map->hasDragged());
  EXPECT_TRUE(map->autoRegionDisabled());
  EXPECT_EQ(map->selectedAnnotation(), "ann") << "a drag selects nothing";
}

// Every image a view of the tree names: image views, buttons, bar items and table rows.
void collectImages(ui::View& v, std::set<std::string>& names) {
  auto add = [&](const std::string& name) {
    if (!name.empty()) names.insert(name);
  };
  if (auto* image = dynamic_cast<ui::ImageView*>(&v)) add(image->imageName());
  if (auto* button = dynamic_cast<ui::Button*>(&v)) add(button->currentImage());
  if (auto* bar = dynamic_cast<ui::Toolbar*>(&v))
    for (auto& item : bar->items()) add(item.image);
  if (auto* tabs = dynamic_cast<ui::TabBar*>(&v))
    for (auto& item : tabs->items()) add(item.image);
  if (auto* table = dynamic_cast<ui::TableView*>(&v))
    for (int s = 0; s < table->numberOfSections(); ++s)
      for (int r = 0; r < table->numberOfRows(s); ++r) {
        const ui::TableCell cell = table->cell({s, r});
        add(cell.imageName);
        for (auto& frame : cell.animationImages) add(frame);
      }
  for (auto& child : v.subviews()) collectImages(*child, names);
}

TEST_F(MainScreenRender, EveryImageTheScreenNamesIsInstalled) {
  renderer->syncNow();
  std::set<std::string> names;
  collectImages(*window, names);
  // The screen names more than a grey square's worth: tab, toolbar and row images.
  EXPECT_TRUE(names.count("talk-tab.png"));
  EXPECT_TRUE(names.count("speaker-off-icon.png") || names.count("speaker-on-icon.png"));
  // The images that other states and screens take by name pattern.
  for (int i = 0; i <= 4; ++i) names.insert(fmt::format("trust{}.png", i));
  for (int i = 1; i <= 4; ++i) names.insert(fmt::format("playing{}.png", i));
  for (int i = 0; i < 12; ++i) {
    names.insert(fmt::format("spinner.{:03}.png", i));
    names.insert(fmt::format("spinner2.{:03}.png", i));
  }
  for (const char* name : {"trustgroup.png",
                           "trustme.png",
                           "unread.png",
                           "playing.png",
                           "play-icon.png",
                           "stop-icon.png",
                           "speaker-on-icon.png",
                           "headset-icon.png",
                           "star-icon.png",
                           "star-gold.png",
                           "favorite-icon.png",
                           "missing-icon.png",
                           "arrow-upright.png",
                           "fb_icon.png",
                           "twitter_icon.png",
                           "fb_icon_large.png",
                           "twitter_icon_large.png",
                           "yellowchatboxwithx.png",
                           "whiteburst.png",
                           "adshadow.png",
                           "Default.png",
                           "Default-568h.png"})
    names.insert(name);
  for (const auto& name : names) {
    EXPECT_TRUE(imageFile(name)) << name << " has no file";
    // Drawn at the window's scale: twice the points at 2x.
    const QPixmap one = loadImage(name, 1), two = loadImage(name, 2);
    EXPECT_FALSE(one.isNull()) << name << " does not load";
    EXPECT_NEAR(two.width(), 2 * one.width(), 1) << name;
  }
  EXPECT_FALSE(imageFile("../images/trust1.png")) << "names stay inside the image folder";
  EXPECT_FALSE(imageFile("no-such-image.png"));
}

// WCAG's relative luminance and contrast ratio.
double luminance(QColor c) {
  auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}
double contrast(QColor a, QColor b) {
  const double x = luminance(a), y = luminance(b);
  return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST_F(MainScreenRender, ToolbarToggleTextsAreReadableOnAndOff) {
  auto* bar = widgetOf(*screen->views().toolbar);
  ASSERT_TRUE(bar);
  for (bool on : {false, true}) {
    UserDefaults::standard().setBool("quarnel_voicechanger_on", !on);
    screen->views().toolbar->userTapped(MainScreenViews::kVoiceChanger);
    renderer->syncNow();
    QTest::qWait(50);
    auto* toggle = bar->findChild<QToolButton*>("toggleVoiceChangerButton");
    ASSERT_TRUE(toggle);
    // The title's band under the icon, as drawn on the bar.
    const QImage shot = bar->grab(toggle->geometry()).toImage();
    const QRect band(0, shot.height() * 3 / 5, shot.width(), shot.height() * 2 / 5);
    std::map<QRgb, int> counts;
    for (int y = band.top(); y <= band.bottom(); ++y)
      for (int x = band.left(); x <= band.right(); ++x) ++counts[shot.pixel(x, y)];
    QColor background;
    int most = 0;
    for (auto [rgb, n] : counts)
      if (n > most) most = n, background = QColor(rgb);
    double best = 1;
    for (auto [rgb, n] : counts) best = std::max(best, contrast(QColor(rgb), background));
    EXPECT_GE(best, 4.5) << (on ? "on" : "off") << ": text against "
                         << background.name().toStdString();
  }
}

}  // namespace
}  // namespace qn::qt
