#pragma once
// WAV files through libsndfile: 16-bit mono PCM written in memory (no temporary file for
// another user to plant a link at), and any file libsndfile reads turned into mono samples.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qn::platform::audio::wav {

class Writer {
 public:
  Writer();
  ~Writer();
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool open(int sampleRate);
  bool write(std::span<const std::int16_t> samples);
  // The whole file; the writer is closed afterwards.
  std::vector<std::uint8_t> finish();
  // libsndfile's text for the last failure.
  std::string error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

std::optional<std::vector<std::uint8_t>> encodePcm16Mono(std::span<const std::int16_t> samples,
                                                         int sampleRate);

// Any file libsndfile reads (WAV, AIFF, CAF...), whatever its sample encoding, read a piece
// at a time as mono samples (channels are averaged) at the file's own rate: what it holds
// is never all in memory at once.
class Reader {
 public:
  // None when the file cannot be read, with the reason in `whyNot` when given.
  static std::unique_ptr<Reader> open(const std::filesystem::path& file,
                                      std::string* whyNot = nullptr);
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  int sampleRate() const;
  // The samples the header announces (a file cut short holds fewer).
  std::int64_t length() const;
  // Fills `out` with the next samples; how many, fewer only at the end of what the file
  // holds (also where it breaks off).
  std::size_t read(std::span<std::int16_t> out);
  // libsndfile's text for a read that failed, "" when none did.
  std::string error() const;

 private:
  struct State;
  explicit Reader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

struct Sound {
  std::vector<std::int16_t> samples;  // mono: channels are averaged
  int sampleRate = 0;
};
// A whole file at once (see Reader); none when it cannot be read, with the reason in
// `whyNot` when given.
std::optional<Sound> readFile(const std::filesystem::path& file, std::string* whyNot = nullptr);
// Writes a 16-bit mono WAV file (0600); false on failure.
bool writeFile(const std::filesystem::path& file, std::span<const std::int16_t> samples,
               int sampleRate);

}  // namespace qn::platform::audio::wav
