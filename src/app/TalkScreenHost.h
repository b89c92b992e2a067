#pragma once
// The desktop app's main push-to-talk tab with what it talks through: the audio devices
// (PortAudio, or the silent virtual devices when no sound card answers) and the message audio
// coordinator. Lives for the app's run; destroyed before the Qt application.
#include <memory>

#include "platform/ui/ViewController.h"

namespace qn {

class FirstViewController;
class MessageAudioController;
namespace platform::audio {
class AudioBackend;
}

class TalkScreenHost {
 public:
  TalkScreenHost();
  ~TalkScreenHost();
  TalkScreenHost(const TalkScreenHost&) = delete;
  TalkScreenHost& operator=(const TalkScreenHost&) = delete;

  // The first tab: the main screen in its navigation stack.
  std::shared_ptr<ui::ViewController> tab() const { return tab_; }
  MessageAudioController& coordinator() { return *coordinator_; }

 private:
  std::unique_ptr<platform::audio::AudioBackend> backend_;
  std::unique_ptr<MessageAudioController> coordinator_;
  std::shared_ptr<FirstViewController> screen_;
  std::shared_ptr<ui::ViewController> tab_;
};

}  // namespace qn
