/*
 * Reads the voice changer's stored on, mode and pitch values and clamps them into range. It turns
 * them into the encoder's tweak block and describes that block for the screen. setSpeexParams
 * reads the encoder's current block, lays these settings over it and writes it back, so any field
 * the settings don't set keeps its value. The two text helpers turn a block, or a mode number,
 * into the strings the screen shows.
 */
#include "Controllers/VoiceChangerSettings.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Classes/UserDefaultsKeys.h"
#include "platform/Localization.h"
#include "platform/UserDefaults.h"

namespace qn {

VoiceChangerSettings VoiceChangerSettings::stored() {
  auto& defaults = UserDefaults::standard();
  VoiceChangerSettings s;
  s.on = defaults.boolForKey(kVoiceChangerOnKey);
  // Held to 0..3, the value of Speed, so a stored 7 reads as Speed and a stored -2 reads as Shift.
  s.mode = static_cast<int>(std::clamp<long long>(defaults.integerForKey(kVoiceChangerModeKey), 0,
                                                  static_cast<int>(VoiceChangerMode::Speed)));
  const double p = defaults.doubleForKey(kVoiceChangerPitchKey);
  // NaN or an infinity reads as 0; any other value is clamped, so a stored 1.7 becomes 1.
  s.pitch = std::isfinite(p)
                ? std::clamp(static_cast<float>(p), kVoiceChangerPitchMin, kVoiceChangerPitchMax)
                : 0.0f;
  return s;
}

sp_tweak_t VoiceChangerSettings::tweak(const sp_tweak_t& current) const {
  const auto m = static_cast<VoiceChangerMode>(mode);
  sp_tweak_t t = current;
  t.enabled = on ? 1 : 0;
  // A positive shift lowers the voice: the slider's right end raises it an octave.
  t.semitoneShift = m == VoiceChangerMode::Speed ? 0.0f : std::round(pitch * -12.0f);
  t.monotone = m == VoiceChangerMode::SingleNote ? 1.0f : 0.0f;
  t.scaleTuning = m == VoiceChangerMode::MajorScale ? 1 : 0;
  // Capturing at half the rate plays back twice as fast.
  t.speedFactor =
      m == VoiceChangerMode::Speed ? static_cast<float>(std::pow(2.0, -double(pitch))) : 0.0f;
  return t;
}

void setSpeexParams() {
  sp_tweak_t current{};
  speex_get_tweak_params(&current);
  const sp_tweak_t next = VoiceChangerSettings::stored().tweak(current);
  speex_set_tweak_params(&next);
}

std::string voiceChangerNoteText(const sp_tweak_t& t) {
  if (t.monotone > 0 || t.scaleTuning >= 1) {
    static constexpr std::string_view kNotes = "A A#B C C#D D#E F F#G G#";
    // A shift of -3 gives (123 % 12 + 12) % 12 = 3, and characters 6..7 are "C ": three half-steps
    // above A. The second modulo keeps the index from 0 to 11 when the shift is above 120.
    const int index = ((120 - static_cast<int>(t.semitoneShift)) % 12 + 12) % 12;
    return std::string(kNotes.substr(static_cast<std::size_t>(index) * 2, 2));
  }
  // A factor of 0.5 shows "+100%", and 2 shows "-50%".
  if (t.speedFactor > 0) return fmt::format("{:+d}%", static_cast<int>(100 / t.speedFactor - 100));
  // The sign is flipped so a shift up shows as positive: -3 shows "+3".
  return fmt::format("{:+d}", static_cast<int>(-t.semitoneShift));
}

std::optional<std::string> voiceChangerHelpText(int mode) {
  static constexpr std::string_view kHelp[][2] = {
      {"msg-voicechanger-mode-1",
       "This mode shifts the pitch of your voice by the above number of half-steps."},
      {"msg-voicechanger-mode-2",
       "This mode forces the pitch of your voice to the above single note."},
      {"msg-voicechanger-mode-3",
       "This mode tunes your voice to the nearest note on the major scale, starting at the "
       "above note."},
      {"msg-voicechanger-mode-4", "This mode speeds up or slows down your voice."},
  };
  // The index into kHelp matches VoiceChangerMode's values.
  if (mode < 0 || mode > 3) return std::nullopt;
  return localized(kHelp[mode][0], kHelp[mode][1]);
}

}  // namespace qn
