#pragma once
// The voice changer's three stored settings and what they mean to the encoder's tweak block
// and to the screen's labels. Main thread only (the block itself is safe to read anywhere).
#include <optional>
#include <string>
#include <string_view>

#include "codec/tweak_pitch.h"

namespace qn {

enum class VoiceChangerMode { Shift = 0, SingleNote = 1, MajorScale = 2, Speed = 3 };

// The slider's range. In speed mode it keeps the capture rate within 8 kHz to 32 kHz, rates
// every capture device opens; a damaged stored value is brought back into it.
inline constexpr float kVoiceChangerPitchMin = -1.0f, kVoiceChangerPitchMax = 1.0f;

struct VoiceChangerSettings {
  bool on = false;
  int mode = 0;     // VoiceChangerMode, 0..3
  float pitch = 0;  // kVoiceChangerPitchMin..kVoiceChangerPitchMax

  // From the user defaults, held within range (NaN counts as 0).
  static VoiceChangerSettings stored();
  // The tweak block these settings give; `appliedShift` is carried over from `current`.
  sp_tweak_t tweak(const sp_tweak_t& current) const;
};

// Applies the stored settings to the encoder's tweak block.
void setSpeexParams();

// The note, shift or speed the block gives, as the screen shows it: "C " (a note name is two
// characters wide), "+3" half-steps, "+41%" speed.
std::string voiceChangerNoteText(const sp_tweak_t& tweak);
// The help text of a mode; none for a mode out of range.
std::optional<std::string> voiceChangerHelpText(int mode);

}  // namespace qn
