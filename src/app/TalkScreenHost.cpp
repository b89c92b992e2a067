/*
 * Creates the audio backend named by the audio_backend setting, falling back to the virtual one
 * when it cannot be made. It builds the message audio coordinator on that backend and puts the
 * main screen inside a navigation controller with its bar hidden.
 */
#include "app/TalkScreenHost.h"

#include "Classes/MainAppDelegate.h"
#include "Classes/QNOperationQueue.h"
#include "Controllers/FirstViewController.h"
#include "Controllers/MessageAudioController.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/audio/AudioBackendRegistry.h"
#include "platform/ui/NavigationController.h"

namespace qn {

TalkScreenHost::TalkScreenHost() {
  platform::audio::AudioConfig config;
  config.backend = Config::shared().get("audio_backend");
  std::string error;
  backend_ = platform::audio::makeAudioBackend(config, RunLoop::main(), error);
  if (!backend_) {
    log("ombrel: audio backend \"{}\" unavailable ({}); using silent devices", config.backend,
        error);
    config.backend = "virtual";
    backend_ = platform::audio::makeAudioBackend(config, RunLoop::main(), error);
  }
  coordinator_ = std::make_unique<MessageAudioController>(
      *backend_, networkOpQueue(), *MainAppDelegate::shared().managedObjectContext());
  // The screen reaches the coordinator through a callback that reads coordinator_ on this host, so
  // it depends on the host still existing.
  screen_ = std::make_shared<FirstViewController>([this] { return coordinator_.get(); });
  auto nav = std::make_shared<ui::NavigationController>(screen_);
  nav->setNavigationBarHidden(true);
  nav->setTabBarItem(screen_->tabBarItem());
  tab_ = std::move(nav);
}

TalkScreenHost::~TalkScreenHost() {
  // Released so that each part goes before what it uses: the tab and screen before the
  // coordinator, and the coordinator before the backend it was given by reference.
  tab_.reset();
  screen_.reset();
  coordinator_.reset();
  backend_.reset();
}

}  // namespace qn
