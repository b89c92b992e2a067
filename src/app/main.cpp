// ombrel: the desktop app: the application delegate's launch in the phone-sized window, the
// Qt run loop and renderer, Qt alerts, the desktop's lifecycle events, and one running
// instance per profile (a second start hands its arguments, such as a URL of the app's
// scheme, to the first and ends). Main areas without their screens yet show a placeholder.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <string>
#include <vector>

#include "Classes/LaunchInterfaces.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/MainTabBarController.h"
#include "Controllers/ContactResolverController.h"
#include "Controllers/FirstViewController.h"
#include "Social/SocialNetworks.h"
#include "app/DesktopLifecycle.h"
#include "app/RestartAfterErrors.h"
#include "app/ShellScreen.h"
#include "platform/Application.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "qt/QtAlertPresenter.h"
#include "qt/QtRenderer.h"
#include "qt/QtRunLoop.h"
#include "qt/SingleInstance.h"

namespace {

// Tells the running app about each URL a later start was given.
void openURLs(const QStringList& args) {
  for (const QString& arg : args) {
    if (arg.startsWith('-')) continue;
    const std::string url = arg.toStdString();
    if (!qn::Application::shared().deliverURL(url))
      // Only the scheme: the rest of a callback URL may carry a token.
      qn::log("ombrel: no handler yet for a URL of scheme \"{}\"", url.substr(0, url.find(':')));
  }
}

std::shared_ptr<qn::MainTabBarController> makeTabs() {
  // The main screen reaches the coordinator the launch makes after loading the tabs.
  auto talk = std::make_shared<qn::FirstViewController>(
      [] { return qn::MainAppDelegate::shared().messageAudioController(); });
  auto talkNav = std::make_shared<qn::ui::NavigationController>(talk);
  talkNav->setNavigationBarHidden(true);
  talkNav->setTabBarItem(talk->tabBarItem());
  std::vector<std::shared_ptr<qn::ui::ViewController>> tabs{talkNav};
  for (const char* area : {"Friends", "Groups", "Extras", "Settings"}) {
    auto screen = std::make_shared<qn::ShellScreen>(area);
    auto nav = std::make_shared<qn::ui::NavigationController>(screen);
    nav->setTabBarItem(screen->tabBarItem());
    tabs.push_back(std::move(nav));
  }
  auto controller = std::make_shared<qn::MainTabBarController>();
  controller->setViewControllers(std::move(tabs));
  return controller;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> started(argv + 1, argv + argc);
  std::vector<std::string> args = started;
  qn::Config::shared().initialize(args);
  // --screenshot FILE: saves what the screen shows of the window once it is up (for checks
  // under a virtual X server).
  std::string screenshot;
  for (auto it = args.begin(); it != args.end(); ++it)
    if (*it == "--screenshot" && it + 1 != args.end()) {
      screenshot = *(it + 1);
      args.erase(it, it + 2);
      break;
    }
  // --minimized: started again after counted errors (see RestartAfterErrors.h).
  const bool minimized = std::erase(args, std::string(qn::kStartMinimizedOption)) > 0;
  QApplication app(argc, argv);
  QApplication::setApplicationName("Ombrel");

  QStringList rest;
  for (const auto& a : args) rest << QString::fromStdString(a);
  qn::qt::SingleInstance instance(qn::Config::shared().configDir());
  if (instance.handOff(rest)) return 0;
  if (!instance.listen(openURLs)) qn::log("ombrel: cannot listen for later starts");

  qn::RunLoop::setMain(std::make_shared<qn::qt::QtRunLoop>());
  auto renderer = std::make_shared<qn::qt::QtRenderer>(
      qn::qt::QtRenderer::desktopScale(qn::ui::Window::kPhoneScreen));
  qn::ui::ViewHost::setCurrent(renderer);
  auto alerts = std::make_shared<qn::qt::QtAlertPresenter>();
  qn::AlertPresenter::setShared(alerts);
  qn::setTabControllerBuilder(makeTabs);

  qn::LaunchOptions options;
  for (const auto& a : args)
    if (!a.starts_with('-')) options.url = a;
  qn::ContactResolverController::install();
  qn::installSocialNetworks();
  auto& delegate = qn::MainAppDelegate::shared();
  std::string audioError;
  if (auto audio = qn::platform::audio::makeAudioBackend(
          {.backend = qn::Config::shared().get("audio_backend")}, qn::RunLoop::main(), audioError))
    delegate.setAudioBackend(std::move(audio));
  else
    qn::log("ombrel: no sound devices ({}): recording and playback are off", audioError);
  delegate.startApplication(options);
  QWidget* top = renderer->show(delegate.window(), "Ombrel");
  alerts->setParent(top);
  new qn::DesktopLifecycle(top);  // owned by the window
  qn::installRestartAfterErrors(started);
  if (minimized) top->showMinimized();

  if (!screenshot.empty())
    QTimer::singleShot(1500, top, [top, screenshot] {
      QScreen* screen = top->screen();
      const bool saved =
          screen && screen->grabWindow(top->winId()).save(QString::fromStdString(screenshot));
      qn::log("ombrel: screenshot {}", saved ? "saved" : "failed");
    });

  const int rc = QApplication::exec();
  // Quitting has run the termination step (saves done); the message poll and server
  // operations may still hold threads.
  qn::endProcess(rc);
}
