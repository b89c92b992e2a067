#pragma once
// A scripted audio session: the test says whether a microphone exists, which route is
// current, how many activations fail and what the user answers to the permission prompt,
// and injects interruptions and route changes. Every call is written to a log to check.
#include <mutex>
#include <string>
#include <vector>

#include "platform/RunLoop.h"
#include "platform/audio/AudioSessionService.h"

namespace qn::platform::audio {

class VirtualSession : public AudioSessionService {
 public:
  struct Script {
    bool inputAvailable = true;
    std::string route = kRouteSpeaker;
    bool otherAudio = false;
    int failActivations = 0;
    RecordPermission permission = RecordPermission::Granted;
    OSStatus failOverride = kNoErr;  // returned by every setOverride when not 0
    bool earpiece = true;            // the phone's own earpiece beside its loudspeaker
  };

  VirtualSession(RunLoop& loop, std::function<void(std::string)> log);

  OSStatus initialize(SessionEvents events) override;
  OSStatus inputAvailable(bool& out) override;
  OSStatus setCategory(Category category) override;
  OSStatus setOverride(Override which, bool on) override;
  OSStatus setActive(bool active) override;
  void watchRouteChanges(bool watch) override;
  std::string currentRoute() override;
  bool otherAudioPlaying() override;
  RecordPermission recordPermission() override;
  void requestRecordPermission(std::function<void(bool granted)> answer) override;
  std::string describe(OSStatus status) override { return describeAudioStatus(status); }
  bool hasEarpiece() override { return script_.earpiece; }

  Script& script() { return script_; }
  Category category() const { return category_; }
  bool isActive() const { return active_; }
  void injectInterruption(bool begin);
  // The sound device goes away (its server stopped) or comes back.
  void injectDeviceLost(bool lost);
  void injectRouteChange(std::string route);
  void injectInputAvailable(bool available);
  // The user answers an open permission prompt.
  void answerRecordPermission(bool granted);

 private:
  RunLoop& loop_;
  std::function<void(std::string)> log_;
  Script script_;
  SessionEvents events_;
  Category category_ = Category::MediaPlayback;
  bool active_ = false, watching_ = false;
  std::vector<std::function<void(bool)>> pendingPermission_;
};

}  // namespace qn::platform::audio
