// The desktop's lifecycle, as the window and the session go: a message arriving while the user
// works in another window, or with Ombrel minimised, plays at once; a hidden window is the
// background, where it waits until the window is back; closing the window or quitting ends
// the app. The window title carries the badge.
#include <signal.h>

#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/NotificationNames.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "CodecTestSignals.h"
#include "Controllers/MessageAudioController.h"
#include "QtFixture.h"
#include "app/DesktopLifecycle.h"
#include "app/WindowBadge.h"
#include "platform/Application.h"
#include "platform/UserDefaults.h"
#include "platform/audio/VirtualAudioBackend.h"

namespace qn::qt {
namespace {

class DesktopLifecycleTest : public QtFixture {
 protected:
  DesktopLifecycleTest() {
    MainAppDelegate::shared().releaseStore();
    backend = std::make_unique<platform::audio::VirtualAudioBackend>(RunLoop::main());
    queue = std::make_unique<OperationQueue>("network", 1);
    coordinator = std::make_unique<MessageAudioController>(*backend, *queue, context());
    UserDefaults::standard().setString("quarnel_recipient_userid", "bob-id");
    showWindow();
    new DesktopLifecycle(top);  // owned by the window
    Application::shared().launch({});
  }
  ~DesktopLifecycleTest() override {
    Application::shared().terminate();
    coordinator.reset();
    queue.reset();
    backend.reset();
    MainAppDelegate::shared().releaseStore();
  }
  static store::ObjectContext& context() {
    return *MainAppDelegate::shared().managedObjectContext();
  }

  // A message from the current recipient with its audio, announced as the delegate does
  // once it is stored.
  void arrive(const std::string& id) {
    auto* m = context().insert<QNMessage>();
    m->setMessageID(id);
    Contact from;
    from.userID = "bob-id";
    from.name = "Bob";
    m->setSender(from);
    m->setTimestamp(1'700'000'000'000);
    auto* audio = context().insert<QNMessageAudio>();
    auto bytes = test::encodeStream(test::sine(440, 0.5, 6000));
    bytes.push_back(0);
    audio->setAudioData(bytes);
    audio->setAudioType(std::string(kSpeexAudioType));
    audio->setMessageID(id);
    m->setAudio(audio);
    ASSERT_TRUE(MainAppDelegate::saveContext(&context()));
    NotificationCenter::defaultCenter().post(std::string(kQuarnelMessageReceived), {},
                                             Dictionary{{std::string(kMsgIDKey), id}});
  }

  std::unique_ptr<platform::audio::VirtualAudioBackend> backend;
  std::unique_ptr<OperationQueue> queue;
  std::unique_ptr<MessageAudioController> coordinator;
};

struct WindowState {
  const char* name;
  std::function<void(QWidget* top, QWidget* other)> apply;
};

class WhileTheUserIsElsewhere : public DesktopLifecycleTest,
                                public ::testing::WithParamInterface<WindowState> {};

TEST_P(WhileTheUserIsElsewhere, AnArrivingMessagePlaysAtOnce) {
  QWidget other;
  other.resize(100, 100);
  GetParam().apply(top, &other);
  QApplication::processEvents();
  EXPECT_EQ(Application::shared().state(), Application::State::Active);
  arrive("m1");
  EXPECT_TRUE(coordinator->isPlaying());
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, WhileTheUserIsElsewhere,
    ::testing::Values(WindowState{"Unfocused",
                                  [](QWidget*, QWidget* other) {
                                    // Another window takes the focus; Qt then says the app is
                                    // inactive, as it does when the focus goes to another program.
                                    other->show();
                                    other->activateWindow();
                                    EXPECT_TRUE(QTest::qWaitForWindowActive(other));
                                    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
                                  }},
                      WindowState{"Minimised",
                                  [](QWidget* top, QWidget*) { top->showMinimized(); }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DesktopLifecycleTest, AHiddenWindowIsTheBackgroundAndPlaysOnceShownAgain) {
  top->hide();
  QApplication::processEvents();
  EXPECT_EQ(Application::shared().state(), Application::State::Background);
  arrive("m2");
  EXPECT_FALSE(coordinator->isPlaying());
  EXPECT_EQ(coordinator->playQueue(), std::vector<std::string>{"m2"});

  top->show();
  QApplication::processEvents();
  EXPECT_EQ(Application::shared().state(), Application::State::Active);
  EXPECT_TRUE(coordinator->isPlaying());
}

// What the application hears, in order.
class RecordingDelegate : public ApplicationDelegate {
 public:
  void willResignActive() override { calls.emplace_back("resign"); }
  void didEnterBackground() override { calls.emplace_back("background"); }
  void willTerminate() override { calls.emplace_back("terminate"); }
  std::vector<std::string> calls;
};

struct Ending {
  const char* name;
  std::function<void(QWidget* top)> act;
};

void PrintTo(const Ending& ending, std::ostream* out) {
  *out << ending.name;
}

class EndingTheApp : public DesktopLifecycleTest, public ::testing::WithParamInterface<Ending> {};

// The background is where counted errors end the process and start it again: quitting must
// never pass through it, or closing the window would bring the app straight back.
TEST_P(EndingTheApp, TerminatesWithoutPassingThroughTheBackground) {
  RecordingDelegate recorder;
  Application::shared().setDelegate(&recorder);
  // A second window stays open, as an alert may: the app ends anyway.
  QWidget other;
  other.resize(100, 100);
  other.show();
  QTimer::singleShot(0, top, [this] { GetParam().act(top); });
  // Only a fault gets here: the app never quit.
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(3); });
  guard.start(60'000);
  EXPECT_EQ(QApplication::exec(), 0) << "the app did not quit";
  EXPECT_EQ(recorder.calls, std::vector<std::string>{"terminate"});
  EXPECT_EQ(Application::shared().state(), Application::State::NotRunning);
  Application::shared().setDelegate(nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, EndingTheApp,
    ::testing::Values(
        Ending{"TheWindowIsClosed", [](QWidget* top) { top->close(); }},
        Ending{"CtrlQ", [](QWidget* top) { QTest::keyClick(top, Qt::Key_Q, Qt::ControlModifier); }},
        // A modal dialog over the window (the WAV file chooser) blocks the window's shortcut.
        Ending{"CtrlQInAModalDialog",
               [](QWidget* top) {
                 auto* dialog = new QDialog(top);
                 dialog->setAttribute(Qt::WA_DeleteOnClose);
                 auto* field = new QLineEdit(dialog);
                 dialog->open();
                 field->setFocus();
                 QTest::keyClick(field, Qt::Key_Q, Qt::ControlModifier);
               }},
        Ending{"Quit", [](QWidget*) { QCoreApplication::quit(); }},
        Ending{"SIGTERM", [](QWidget*) { ::raise(SIGTERM); }},
        Ending{"SIGINT", [](QWidget*) { ::raise(SIGINT); }}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DesktopLifecycleTest, TheWindowTitleShowsTheBadge) {
  showBadgeInTitle(top, "Ombrel");
  Application::shared().setIconBadgeNumber(3);
  EXPECT_EQ(top->windowTitle(), "Ombrel (3)");
  Application::shared().setIconBadgeNumber(0);
  EXPECT_EQ(top->windowTitle(), "Ombrel");
  Application::shared().setBadgeObserver(nullptr);
}

}  // namespace
}  // namespace qn::qt
