#pragma once
// What a WAV file's own header says, read apart from the decoder: the rate it gives (which
// the decoder refuses without naming when it is 0 or beyond what it can hold) and how many
// bytes of sound it announces against how many the file holds (a file cut short). Only the
// RIFF chunk list is walked, with bounded reads.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qn::cli {

struct SoundFileHeader {
  std::optional<std::uint32_t> sampleRate;  // from the "fmt " chunk
  std::uint16_t bytesPerFrame = 0;          // its block align
  // The "data" chunk: the length its header gives (none when it gives none: 0 or all ones,
  // as a writer that did not know the length leaves it) and the bytes the file holds of it.
  std::optional<std::uint64_t> announcedBytes;
  std::uint64_t heldBytes = 0;

  // Nothing when the file is not a RIFF WAVE file or cannot be read.
  static std::optional<SoundFileHeader> read(const std::filesystem::path& file);
  // Why a sound cannot be sent at the rate the header gives, naming it; nothing when the
  // rate is one a sound can have.
  std::optional<std::string> rateProblem() const;
  // "ends early: ..." when the file holds less sound than its header announces.
  std::optional<std::string> endsEarly() const;
};

}  // namespace qn::cli
