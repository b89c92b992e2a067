/*
 * Implements a scripted audio session. Queries read Script, setters write to the log and return
 * the scripted failures, and inject* methods update the script and post the matching SessionEvents
 * handler to the run loop, so handlers run later on the loop rather than inside the caller.
 * Permission requests made while the answer is Undetermined are held until answerRecordPermission.
 */
#include "platform/audio/VirtualSession.h"

#include <fmt/format.h>

namespace qn::platform::audio {

namespace {
// Gives the name used in log lines, and "?" for any value outside the listed cases.
const char* overrideName(Override o) {
  switch (o) {
    case Override::BluetoothInput:
      return "BluetoothInput";
    case Override::MixWithOthers:
      return "MixWithOthers";
    case Override::DuckOthers:
      return "DuckOthers";
    case Override::DefaultToSpeaker:
      return "DefaultToSpeaker";
    case Override::RouteToSpeaker:
      return "RouteToSpeaker";
  }
  return "?";
}
}  // namespace

VirtualSession::VirtualSession(RunLoop& loop, std::function<void(std::string)> log)
    : loop_(loop), log_(std::move(log)) {}

OSStatus VirtualSession::initialize(SessionEvents events) {
  events_ = std::move(events);
  return kNoErr;
}

OSStatus VirtualSession::inputAvailable(bool& out) {
  out = script_.inputAvailable;
  return kNoErr;
}

OSStatus VirtualSession::setCategory(Category category) {
  category_ = category;
  // Any category other than PlayAndRecord is logged as MediaPlayback.
  log_(category == Category::PlayAndRecord ? "category PlayAndRecord" : "category MediaPlayback");
  return kNoErr;
}

// Logged as "override <name> 1" or "0". Nothing else changes, and the result is always
// Script::failOverride.
OSStatus VirtualSession::setOverride(Override which, bool on) {
  log_(fmt::format("override {} {}", overrideName(which), on ? 1 : 0));
  return script_.failOverride;
}

// Each failed activation uses up one of failActivations: with 2, the first two setActive(true)
// calls fail with kErrNotAllowed and the third succeeds. Deactivation never fails, and a failure
// leaves active_ unchanged.
OSStatus VirtualSession::setActive(bool active) {
  if (active && script_.failActivations > 0) {
    --script_.failActivations;
    log_("activate failed");
    return kErrNotAllowed;
  }
  active_ = active;
  log_(active ? "activate" : "deactivate");
  return kNoErr;
}

void VirtualSession::watchRouteChanges(bool watch) {
  watching_ = watch;
}

std::string VirtualSession::currentRoute() {
  return script_.route;
}

bool VirtualSession::otherAudioPlaying() {
  return script_.otherAudio;
}

RecordPermission VirtualSession::recordPermission() {
  return script_.permission;
}

// The answer is always posted, never called inline, even when it is already known.
void VirtualSession::requestRecordPermission(std::function<void(bool granted)> answer) {
  if (script_.permission == RecordPermission::Undetermined) {
    pendingPermission_.push_back(std::move(answer));
    return;
  }
  bool granted = script_.permission == RecordPermission::Granted;
  loop_.post([answer = std::move(answer), granted] { answer(granted); });
}

// The script is updated first, so later requests are answered at once. Each held answer is posted
// once, and then the list is emptied.
void VirtualSession::answerRecordPermission(bool granted) {
  script_.permission = granted ? RecordPermission::Granted : RecordPermission::Denied;
  for (auto& answer : pendingPermission_) loop_.post([answer, granted] { answer(granted); });
  pendingPermission_.clear();
}

void VirtualSession::injectInterruption(bool begin) {
  // With no handler set, for example before initialize, the event is dropped. The handler is
  // copied into the posted task.
  if (events_.interruption) loop_.post([f = events_.interruption, begin] { f(begin); });
}

void VirtualSession::injectDeviceLost(bool lost) {
  if (events_.deviceLost) loop_.post([f = events_.deviceLost, lost] { f(lost); });
}

void VirtualSession::injectRouteChange(std::string route) {
  // The route is stored even when nobody watches. The event is posted only while watching is on.
  script_.route = route;
  if (watching_ && events_.routeChanged)
    loop_.post([f = events_.routeChanged, route] { f(route); });
}

void VirtualSession::injectInputAvailable(bool available) {
  script_.inputAvailable = available;
  if (events_.inputAvailableChanged) {
    loop_.post([f = events_.inputAvailableChanged, available] { f(available); });
  }
}

}  // namespace qn::platform::audio
