/*
 * Reads a WAV file's RIFF header on its own to find its sample rate, block align and how much
 * sound it announces against what the file really holds. read walks the chunk list from offset 12,
 * at most kChunkLimit chunks, and stops at the "data" chunk. The two checks then turn the fields
 * it filled into a single line each: a rate the audio layer refuses, or a file shorter than its
 * header says.
 */
#include "app/cli/SoundFileHeader.h"

#include <array>
#include <climits>
#include <fstream>

#include <fmt/format.h>

#include "platform/audio/InputSources.h"

namespace qn::cli {

namespace {

// A header with more chunks before its sound than this is not one we read.
constexpr int kChunkLimit = 64;
constexpr std::uint32_t kUnknownLength = 0xFFFFFFFF;

// Little-endian: bytes 10 27 00 00 give 0x2710 = 10000.
std::uint32_t le32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  // The top byte is widened to 32 bits before its shift, so a value of 0x80 or more does not shift
  // into an int's sign bit.
  return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

std::uint16_t le16(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

}  // namespace

std::optional<SoundFileHeader> SoundFileHeader::read(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return std::nullopt;
  const std::uint64_t fileBytes = std::filesystem::file_size(file, ec);
  if (ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::array<char, 12> riff{};
  if (!in.read(riff.data(), riff.size()) || std::string_view(riff.data(), 4) != "RIFF" ||
      std::string_view(riff.data() + 8, 4) != "WAVE")
    return std::nullopt;
  SoundFileHeader header;
  // The chunk list starts right after "RIFF", the 4-byte size and "WAVE".
  std::uint64_t at = riff.size();
  for (int chunk = 0; chunk < kChunkLimit; ++chunk) {
    std::array<char, 8> head{};
    in.seekg(static_cast<std::streamoff>(at));
    // A short read ends the walk, and the fields found so far are returned.
    if (!in.read(head.data(), head.size())) break;
    const std::string_view id(head.data(), 4);
    const std::uint32_t size = le32(head.data() + 4);
    const std::uint64_t body = at + head.size();
    if (id == "fmt ") {
      std::array<char, 16> format{};
      // A "fmt " body shorter than 16 bytes makes the whole file unreadable here.
      if (size < format.size() || !in.read(format.data(), format.size())) return std::nullopt;
      header.sampleRate = le32(format.data() + 4);
      header.bytesPerFrame = le16(format.data() + 12);
    } else if (id == "data") {
      if (size != 0 && size != kUnknownLength) header.announcedBytes = size;
      // Held bytes run from the chunk body to the end of the file: a 1044-byte file with its body
      // at 44 holds 1000, and an announced 2000 leaves it at 1000.
      header.heldBytes = fileBytes > body ? fileBytes - body : 0;
      if (header.announcedBytes)
        header.heldBytes = std::min<std::uint64_t>(header.heldBytes, *header.announcedBytes);
      break;
    }
    // Example: a 17-byte chunk whose body starts at 20 puts the next header at 20 + 17 + 1 = 38.
    at = body + size + (size & 1);  // chunks are padded to an even length
  }
  return header;
}

std::optional<std::string> SoundFileHeader::rateProblem() const {
  if (!sampleRate) return std::nullopt;
  // A rate that fits an int is judged by the audio layer; only larger ones get the text below.
  if (*sampleRate <= INT_MAX)
    return platform::audio::unusableSpeechRate(static_cast<int>(*sampleRate));
  return fmt::format("its sample rate of {} Hz is above the highest taken, {} Hz", *sampleRate,
                     platform::audio::kHighestFileRate);
}

std::optional<std::string> SoundFileHeader::endsEarly() const {
  // Reports only when at least one whole frame is missing, and never with a zero rate or frame,
  // which would divide by zero.
  if (!announcedBytes || heldBytes + bytesPerFrame > *announcedBytes || !sampleRate ||
      *sampleRate == 0 || bytesPerFrame == 0)
    return std::nullopt;
  // Example: 8000 Hz at 2 bytes per frame is 16000 bytes per second, so an announced 32000 reads
  // as 2.00 s and a held 16000 as 1.00 s.
  const double bytesPerSecond = static_cast<double>(*sampleRate) * bytesPerFrame;
  return fmt::format("ends early: its header announces {:.2f} s of sound, it holds {:.2f} s",
                     static_cast<double>(*announcedBytes) / bytesPerSecond,
                     static_cast<double>(heldBytes) / bytesPerSecond);
}

}  // namespace qn::cli
