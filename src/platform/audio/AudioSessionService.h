#pragma once
// The process's audio session: whether the microphone may be used, how our sound mixes with
// other programs', where it goes, and the interruptions that take audio away from us.
#include <functional>
#include <string>

#include "platform/audio/AudioTypes.h"

namespace qn::platform::audio {

enum class Category { PlayAndRecord, MediaPlayback };
enum class Override { BluetoothInput, MixWithOthers, DuckOthers, DefaultToSpeaker, RouteToSpeaker };
enum class RecordPermission { Undetermined, Denied, Granted };

inline constexpr const char* kRouteSpeaker = "Speaker";
inline constexpr const char* kRouteBluetoothHeadset = "HeadsetBT";

// All delivered on the main loop.
struct SessionEvents {
  std::function<void(bool begin)> interruption;
  std::function<void(bool available)> inputAvailableChanged;
  std::function<void(const std::string& route)> routeChanged;  // only while watched
  // The sound device went away (its server stopped: streams no longer play or capture),
  // or it is back and can be opened again.
  std::function<void(bool lost)> deviceLost;
};

class AudioSessionService {
 public:
  virtual ~AudioSessionService() = default;
  virtual OSStatus initialize(SessionEvents events) = 0;
  virtual OSStatus inputAvailable(bool& out) = 0;
  virtual OSStatus setCategory(Category category) = 0;
  virtual OSStatus setOverride(Override which, bool on) = 0;
  virtual OSStatus setActive(bool active) = 0;
  virtual void watchRouteChanges(bool watch) = 0;
  virtual std::string currentRoute() = 0;
  virtual bool otherAudioPlaying() = 0;
  virtual RecordPermission recordPermission() = 0;
  // Answers on the main loop; at once when the user has answered before.
  virtual void requestRecordPermission(std::function<void(bool granted)> answer) = 0;
  virtual std::string describe(OSStatus status) = 0;
  // The sound device went away and has not come back: told at once, before the deviceLost
  // event reaches the main loop.
  virtual bool deviceLost() { return false; }
  // Whether our sound can be sent to an earpiece in place of the loudspeaker, as on a phone.
  // A desktop plays through the one output its sound settings chose, so it has none.
  virtual bool hasEarpiece() { return false; }
};

// The texts for our status codes, shared by every backend.
std::string describeAudioStatus(OSStatus status);

}  // namespace qn::platform::audio
