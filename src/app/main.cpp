// ombrel: the desktop app: the application delegate's launch in the phone-sized window, the
// Qt run loop and renderer, Qt alerts, the desktop's lifecycle events, and one running
// instance per profile (a second start hands its arguments, such as a URL of the app's
// scheme, to the first and ends).
#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "Application/AppHost.h"
#include "Application/LaunchInterfaces.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/MainTabBarController.h"
#include "Controllers/ContactResolverController.h"
#include "Controllers/FavoritesViewController.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/FriendsViewController.h"
#include "Controllers/GroupsViewController.h"
#include "Controllers/MessageExporter.h"
#include "Controllers/RingtonesViewController.h"
#include "Controllers/SettingsViewController.h"
#include "Controllers/UpdateFriendStatusController.h"
#include "Extras/CleanupOptionsScreen.h"
#include "Extras/EmojiViewController.h"
#include "Extras/ExtrasViewController.h"
#include "Extras/VoiceChangerController.h"
#include "app/DesktopLifecycle.h"
#include "app/DesktopUsage.h"
#include "app/RestartAfterErrors.h"
#include "app/WindowBadge.h"
#include "app/WindowPlacement.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Keychain.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ProfileLock.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "qt/LaunchURL.h"
#include "qt/QtAlertPresenter.h"
#include "qt/QtFileSaveService.h"
#include "qt/QtLocationManager.h"
#include "qt/QtRenderer.h"
#include "qt/QtRunLoop.h"
#include "qt/QtShareService.h"
#include "qt/SingleInstance.h"

namespace {

// Tells the running app about each URL a later start was given.
void openURLs(const QStringList& args) {
  for (const QString& arg : args) {
    const std::string url = arg.toStdString();
    if (!qn::qt::isLaunchURL(url)) continue;
    if (!qn::Application::shared().deliverURL(url))
      // Only the scheme: the rest of a callback URL may carry a token.
      qn::log("ombrel: no handler yet for a URL of scheme \"{}\"", url.substr(0, url.find(':')));
  }
}

// The extras' screens by class name.
qn::ExtraScreenTable extraScreens() {
  qn::ExtraScreenTable screens;
  screens["VoiceChangerController"] = [](const std::string&) {
    return std::make_shared<qn::VoiceChangerController>(
        [] { return qn::MainAppDelegate::shared().messageAudioController(); });
  };
  screens["EmojiViewController"] = [](const std::string&) {
    return std::make_shared<qn::EmojiViewController>(
        [] { return qn::MainAppDelegate::shared().messageAudioController(); });
  };
  screens["CleanupOptionsController"] = [](const std::string&) {
    return std::make_shared<qn::CleanupOptionsScreen>();
  };
  screens["FavoritesViewController"] = [](const std::string&) {
    return std::make_shared<qn::FavoritesViewController>(
        [] { return qn::MainAppDelegate::shared().messageAudioController(); });
  };
  screens["GroupsViewController"] = [](const std::string&) {
    return std::make_shared<qn::GroupsViewController>();
  };
  screens["RingtonesViewController"] = [](const std::string&) {
    return std::make_shared<qn::RingtonesViewController>();
  };
  return screens;
}

// Keeps the application's screen-reader flag with the desktop's: an assistive technology
// that connects or leaves changes it (banner ads, for one, stay off while it is on).
class ScreenReaderWatch : public QAccessible::ActivationObserver {
 public:
  ScreenReaderWatch() {
    qn::Application::shared().setVoiceOverRunning(QAccessible::isActive());
    QAccessible::installActivationObserver(this);
  }
  ~ScreenReaderWatch() override { QAccessible::removeActivationObserver(this); }
  void accessibilityActiveChanged(bool active) override {
    qn::Application::shared().setVoiceOverRunning(active);
  }
};

std::shared_ptr<qn::MainTabBarController> makeTabs() {
  // The main screen reaches the coordinator the launch makes after loading the tabs.
  auto talk = std::make_shared<qn::FirstViewController>(
      [] { return qn::MainAppDelegate::shared().messageAudioController(); });
  auto talkNav = std::make_shared<qn::ui::NavigationController>(talk);
  talkNav->setNavigationBarHidden(true);
  talkNav->setTabBarItem(talk->tabBarItem());
  std::vector<std::shared_ptr<qn::ui::ViewController>> tabs{talkNav};
  auto inNavigation = [&tabs](std::shared_ptr<qn::ui::ViewController> screen) {
    auto nav = std::make_shared<qn::ui::NavigationController>(screen);
    nav->setTabBarItem(screen->tabBarItem());
    tabs.push_back(std::move(nav));
  };
  inNavigation(std::make_shared<qn::FriendsViewController>());
  inNavigation(std::make_shared<qn::GroupsViewController>());
  inNavigation(std::make_shared<qn::ExtrasViewController>(extraScreens()));
  inNavigation(std::make_shared<qn::SettingsViewController>());
  auto controller = std::make_shared<qn::MainTabBarController>();
  controller->setViewControllers(std::move(tabs));
  return controller;
}

// Said where whoever started the app sees it, and in the log for a start from the desktop.
int failedStart(const char* reason) {
  std::fprintf(stderr, "ombrel: %s\n", reason);
  qn::log("ombrel: {}", reason);
  return 1;
}

int runDesktop(int argc, char** argv) {
  const std::vector<std::string> started(argv + 1, argv + argc);
  // A launch URL may carry a password (a "login" link). Once copied it is wiped from the
  // process's arguments, which every user of the machine can read (ps, /proc/PID/cmdline).
  for (int i = 1; i < argc; ++i)
    if (qn::qt::isLaunchURL(argv[i])) std::memset(argv[i], 0, std::strlen(argv[i]));
  if (qn::askedForHelp(started)) {
    qn::printDesktopUsage();
    return 0;
  }
  std::vector<std::string> args = started;
  // A mistake stops the start before anything runs or the profile is touched.
  qn::DesktopArguments arguments;
  try {
    qn::Config::shared().initialize(args, qn::SettingReader::kDesktop);
    arguments = qn::parseDesktopArguments(args);
  } catch (const qn::ConfigError& e) {
    std::fprintf(stderr, "ombrel: %s\n", e.what());
    return 2;
  } catch (const qn::DesktopUsageMistake& e) {
    std::fprintf(stderr, "ombrel: %s\n", e.what());
    return 2;
  }
  // --screenshot FILE: saves what the screen shows of the window once it is up (for checks
  // under a virtual X server).
  const std::string screenshot = arguments.screenshot;
  // --minimized: started again after counted errors (see RestartAfterErrors.h).
  const bool minimized = arguments.minimized;
  // Qt would abort with advice to reinstall.
  if (!qn::hasGraphicalSession()) {
    std::fprintf(stderr,
                 "ombrel: needs a graphical session (neither DISPLAY nor WAYLAND_DISPLAY is set); "
                 "ombrel-cli runs without one\n");
    return 1;
  }
  // A keyring asked for and not there is refused before the profile is touched.
  const auto keychain = qn::Keychain::choose();
  if (!keychain.store) {
    std::fprintf(stderr, "ombrel: %s\n", keychain.notice.c_str());
    return 1;
  }
  // A profile this user cannot write would lose every save of the run (and leave no log).
  if (auto problem = qn::profileFoldersProblem()) {
    std::fprintf(stderr, "ombrel: %s\n", problem->c_str());
    return 1;
  }
  // The log goes to a file in the profile's data folder; standard error keeps the one-line
  // notices meant for whoever started the app.
  qn::setLogFile(qn::Config::shared().dataDir() / "ombrel.log");
  // The XDG rules ignore a relative runtime folder; Qt would make it in the working folder.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime != '/')
    ::unsetenv("XDG_RUNTIME_DIR");
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ombrel");

  QStringList rest;
  for (const auto& url : arguments.urls) rest << QString::fromStdString(url);
  qn::qt::SingleInstance instance(qn::Config::shared().configDir());
  // One process per profile: a later start hands its arguments over and ends.
  const auto start = instance.start(rest, openURLs);
  switch (start.outcome) {
    case qn::qt::SingleInstance::Start::HandedOver:
      return 0;
    case qn::qt::SingleInstance::Start::NotAnswering:
      return failedStart("the running Ombrel of this profile does not answer");
    case qn::qt::SingleInstance::Start::ProfileInUse:
      return failedStart("the profile is in use by another Ombrel process");
    case qn::qt::SingleInstance::Start::ProfileUnusable:
      return failedStart(start.problem.c_str());
    case qn::qt::SingleInstance::Start::Running:
      break;
  }
  // Said once: a new profile remembers its store, and only a new one falls back.
  if (!keychain.notice.empty()) std::fprintf(stderr, "ombrel: %s\n", keychain.notice.c_str());
  qn::Keychain::setShared(qn::Keychain::make(keychain));

  qn::RunLoop::setMain(std::make_shared<qn::qt::QtRunLoop>());
  qn::AppHost host;  // left standing: endProcess() at the end ends the process around it
  ScreenReaderWatch screenReader;
  auto renderer = std::make_shared<qn::qt::QtRenderer>(
      qn::qt::QtRenderer::desktopScale(qn::ui::Window::kPhoneScreen));
  qn::ui::ViewHost::setCurrent(renderer);
  auto alerts = std::make_shared<qn::qt::QtAlertPresenter>();
  qn::AlertPresenter::setShared(alerts);
  qn::ShareService::setShared(std::make_shared<qn::qt::QtShareService>());
  auto fileSave = std::make_shared<qn::qt::QtFileSaveService>();
  qn::FileSaveService::setShared(fileSave);
  qn::LocationManager::setService([] { return std::make_unique<qn::qt::QtLocationManager>(); });
  // Mail attachments of the last run: the mail program has read them by now.
  qn::MessageExporter::removeOldAttachments();
  qn::setTabControllerBuilder(makeTabs);

  qn::LaunchOptions options;
  if (!arguments.urls.empty()) options.url = arguments.urls.back();
  qn::ContactResolverController::install();
  qn::UpdateFriendStatusController::install();
  host.installSocialNetworks();
  auto& delegate = host.delegate();
  std::string audioNotice;
  auto audio = qn::platform::audio::makeAudioBackendOrSilence(
      {.backend = qn::Config::shared().get("audio_backend")}, qn::RunLoop::main(), audioNotice);
  // The log is standard error too: said once.
  if (!audioNotice.empty()) std::fprintf(stderr, "ombrel: %s\n", audioNotice.c_str());
  if (audio) host.setAudioBackend(std::move(audio));
  delegate.startApplication(options);
  QWidget* top = renderer->show(delegate.window(), "Ombrel");
  // A later start is the user asking for the window.
  instance.showOnLaterStarts(top);
  qn::showBadgeInTitle(top, "Ombrel");
  alerts->setScale(renderer->scale());  // before the alerts of the launch show
  new qn::WindowPlacement(top);         // owned by the window
  alerts->setParent(top);
  fileSave->setParent(top);
  new qn::DesktopLifecycle(top);  // owned by the window
  qn::installRestartAfterErrors(started);
  if (minimized) top->showMinimized();

  if (!screenshot.empty())
    QTimer::singleShot(1500, top, [top, screenshot] {
      QScreen* screen = top->screen();
      const bool saved =
          screen && screen->grabWindow(top->winId()).save(QString::fromStdString(screenshot));
      qn::log("ombrel: screenshot {}", saved ? "saved" : "failed");
      if (!saved)
        std::fprintf(stderr, "ombrel: the screenshot %s was not saved\n", screenshot.c_str());
    });

  const int rc = QApplication::exec();
  // Quitting has run the termination step (saves done); the message poll and server
  // operations may still hold threads.
  qn::endProcess(rc);
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever escapes is one line and a failure, never an abort.
  try {
    return runDesktop(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ombrel: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "ombrel: stopped by an unexpected failure\n");
  }
  // Other threads may still run: leave without static destructors racing them.
  std::fflush(stdout);
  std::_Exit(1);
}
