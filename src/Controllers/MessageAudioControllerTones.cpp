// The alert tones: the beep before a new message (the default one, the sender's own, or
// none), the tone pickers' previews, and the map of per-user tones in "usersounds.plist".
// One system sound is loaded at a time and kept until another is needed.
#include <fmt/format.h>

#include <fstream>
#include <sstream>

#include "Classes/QNMessage.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "platform/Config.h"
#include "platform/PropertyList.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr int kToneCount = 31;  // tone1 .. tone31; 0 is "quindar"
constexpr int kSoundByName = 2;
constexpr std::size_t kMaxMapBytes = 1 << 20;

enum TonesMode { kDefaultBeep = 0, kPerUserTones = 1, kNoTone = 2 };

// A stored number outside 0..31 (a damaged file) counts as "no tone chosen".
int validTone(std::int64_t n) {
  return n >= 0 && n <= kToneCount ? static_cast<int>(n) : 0;
}

std::filesystem::path soundMapPath() {
  return Config::shared().dataDir() / "usersounds.plist";
}

Dictionary readSoundMap(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  auto value = parsePropertyList(text.str(), kMaxMapBytes);
  if (!value || !value->dictionary()) return {};
  return *value->dictionary();
}

struct SoundMap {
  std::filesystem::path path;  // the profile it was read for
  Dictionary map;
  bool loaded = false;
};
SoundMap& soundMap() {
  static SoundMap shared;
  return shared;
}
}  // namespace

bool MessageAudioController::isBluetoothActive() {
  return UserDefaults::standard().boolForKey(kBluetoothAllowedKey) &&
         backend_.session().currentRoute() == platform::audio::kRouteBluetoothHeadset;
}

void MessageAudioController::playMessageBeepForUserID(const std::optional<std::string>& userID) {
  // A tone would cut into a call, another program's sound or a headset's narrow link.
  if (isBluetoothActive() || AudioSession::isInterrupted() || AudioSession::isOtherAudioPlaying())
    return;
  const auto mode = UserDefaults::standard().integerForKey(kTonesModeKey);
  if (mode == kNoTone) return;
  int n = mode == kPerUserTones && userID ? soundIndexForUserID(*userID) : 0;
  loadSoundAtIndex(n, true);
  // The recorder's queue holds the device; it rests while the tone plays.
  standbyRecording();
  if (loadedSound_.number >= 0) backend_.sounds().playAlert(loadedSound_.id);
  if (shouldBounceAudioSession())
    audioSession_->bounce();
  else if (AudioManager* recorder = audioSession_->audioRecorder())
    recorder->wakeup();
}

void MessageAudioController::playSoundAtIndex(int n, bool usePreview) {
  QN_CHECK_MAIN_THREAD();
  standbyRecording();
  loadSoundAtIndex(n, usePreview);
  if (loadedSound_.number >= 0) backend_.sounds().play(loadedSound_.id);
}

void MessageAudioController::playSoundNamed(const std::string& name) {
  QN_CHECK_MAIN_THREAD();
  standbyRecording();
  disposePreviousSound();
  platform::audio::SystemSoundID id = 0;
  loadSound(backend_.sounds(), name, id);
  if (id == 0) return;
  loadedSound_ = {id, 0, kSoundByName};
  backend_.sounds().play(id);
}

Dictionary& MessageAudioController::userToSoundMap() {
  SoundMap& shared = soundMap();
  auto path = soundMapPath();
  // Read once; a new profile (tests, an account reset) has a file of its own.
  if (!shared.loaded || shared.path != path) {
    shared.map = readSoundMap(path);
    shared.path = path;
    shared.loaded = true;
  }
  return shared.map;
}

bool MessageAudioController::writeUserToSoundMap() {
  const Dictionary& map = userToSoundMap();
  return writeFileAtomically(soundMapPath().string(), propertyListXML(Value(map)));
}

int MessageAudioController::soundIndexForUserID(const std::string& userID) {
  const Dictionary& map = userToSoundMap();
  int n = 0;
  if (auto it = map.find(userID); it != map.end() && it->second.isNumber())
    n = validTone(it->second.int64Value());
  if (n == 0) n = validTone(UserDefaults::standard().integerForKey(kTonesDefaultIndexKey));
  return n;
}

int MessageAudioController::ownToneForUserID(const std::string& userID) {
  const Dictionary& map = userToSoundMap();
  auto it = map.find(userID);
  return it != map.end() && it->second.isNumber() ? validTone(it->second.int64Value()) : 0;
}

std::optional<std::string> MessageAudioController::groupRecipientID(const QNMessage& message) {
  auto recipient = message.recipient();
  if (!recipient || !recipient->userID || recipient->userID->empty()) return std::nullopt;
  const char first = recipient->userID->front();
  if (!recipient->isGroup && first != '*' && first != '$') return std::nullopt;
  return recipient->userID;
}

void MessageAudioController::loadSoundAtIndex(int n, bool usePreview) {
  n = validTone(n);
  if (loadedSound_.number == n && loadedSound_.preview == (usePreview ? 1 : 0)) return;
  disposePreviousSound();
  std::string name = n < 1 ? "quindar" : fmt::format("{}{}", usePreview ? "prev" : "tone", n);
  platform::audio::SystemSoundID id = 0;
  loadSound(backend_.sounds(), name, id);
  if (id == 0) return;  // missing from the bundle: no tone
  loadedSound_ = {id, n, usePreview ? 1 : 0};
}

void MessageAudioController::disposePreviousSound() {
  if (loadedSound_.number < 0) return;
  backend_.sounds().dispose(loadedSound_.id);
  loadedSound_ = {};
}

}  // namespace qn
