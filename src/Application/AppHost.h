#pragma once
// The application object: one per process (the desktop app, the headless one, each test).
// It builds and owns what the application shares between threads: the HTTP engine, the
// background queue, the network queue, the queues of receiving and of screens' requests, the
// message poll's state, the screens' shared pickers and presenters, the audio devices, the
// application delegate and the social networks. Each is installed behind its shared accessor
// (HttpEngine::shared(), networkOpQueue(), MainAppDelegate::shared(), ...) for exactly the host's
// lifetime, and the host stops them in one place.
//
// What outlives what: the engine outlives the queues, the queues and the audio devices
// outlive the delegate. Letting go of the host stops the poll, cancels every queue and turns
// the main loop until their operations are done (a worker may be waiting for it to save) and
// what they handed to it has run; then the delegate goes (screens, coordinator, store), then
// the queues, the engine and the audio devices.
// A front end that ends the process through endProcess() leaves the host standing: nothing
// is destroyed under a worker that is still running.
//
// Build it on the main thread once the main loop is installed; let go of it there too.
#include <functional>
#include <memory>
#include <optional>

#include "Classes/MainAppDelegate.h"
#include "Classes/QNOperationQueue.h"
#include "Controllers/ScreenServices.h"
#include "Operations/ReceiveQueues.h"
#include "platform/BackgroundQueue.h"
#include "platform/Hosted.h"
#include "platform/http/HttpEngine.h"

namespace qn {

namespace platform::audio {
class AudioBackend;
}

class AppHost {
 public:
  AppHost();
  ~AppHost();
  AppHost(const AppHost&) = delete;
  AppHost& operator=(const AppHost&) = delete;

  // The host of this process; aborts when there is none.
  static AppHost& current();

  MainAppDelegate& delegate() { return *delegate_; }
  // The devices the coordinator records and plays on, handed to the delegate; set before the
  // launch. The host keeps them until the delegate is gone.
  void setAudioBackend(std::shared_ptr<platform::audio::AudioBackend> backend);
  // Starts the social networks (SocialNetworks.h) for this host; they are removed with it.
  void installSocialNetworks();
  // What setTabControllerBuilder() installed; while empty, the launch loads plain tabs (main
  // thread).
  using TabControllerBuilder = std::function<std::shared_ptr<MainTabBarController>()>;
  TabControllerBuilder& tabControllerBuilder() { return tabControllerBuilder_; }

 private:
  // Stops the poll, cancels every queue and turns the main loop until they are idle.
  void stopWork();
  // Runs what is already posted to the main loop.
  void turnMainLoop();

  // Built and installed in this order; taken down in reverse by the destructor, each part
  // taken out of its slot right after it is gone.
  std::unique_ptr<http::HttpEngine> http_;
  std::optional<Hosted<http::HttpEngine>> httpSlot_;
  std::unique_ptr<BackgroundQueue> background_;
  std::optional<Hosted<BackgroundQueue>> backgroundSlot_;
  std::unique_ptr<QNOperationQueue> network_;
  std::optional<Hosted<QNOperationQueue>> networkSlot_;
  std::unique_ptr<ReceiveQueues> receive_;
  std::optional<Hosted<ReceiveQueues>> receiveSlot_;
  std::unique_ptr<ScreenServices> screens_;
  std::optional<Hosted<ScreenServices>> screensSlot_;
  std::shared_ptr<platform::audio::AudioBackend> audio_;
  std::unique_ptr<MainAppDelegate> delegate_;
  std::optional<Hosted<MainAppDelegate>> delegateSlot_;
  TabControllerBuilder tabControllerBuilder_;
  bool socialNetworks_ = false;
  Hosted<AppHost> hostSlot_{*this, "AppHost::current"};  // taken out first
};

}  // namespace qn
