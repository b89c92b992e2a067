/*
 * Reads the playback rate out of a content type and counts the whole frames a stream holds.
 */
#include "codec/EncodedStream.h"

#include <charconv>

namespace qn::codec {

int parseSampleRate(std::optional<std::string_view> contentType) {
  if (!contentType) return kDefaultSampleRate;
  std::string_view type = contentType->substr(0, contentType->find(';'));
  std::string_view last =
      type.substr(type.rfind('-') == std::string_view::npos ? 0 : type.rfind('-') + 1);
  int rate = 0;
  auto [end, ec] = std::from_chars(last.data(), last.data() + last.size(), rate);
  if (ec != std::errc() || end != last.data() + last.size()) return kDefaultSampleRate;
  return rate >= 4000 && rate <= 48000 ? rate : kDefaultSampleRate;
}

int frameCount(std::span<const std::uint8_t> stream) {
  int frames = 0;
  for (std::size_t p = 0; p < stream.size() && stream[p] != kEndOfStream; p += 1 + stream[p]) {
    // A length byte promising more bytes than remain ends the count without counting that frame.
    if (p + 1 + stream[p] > stream.size()) break;
    ++frames;
  }
  return frames;
}

}  // namespace qn::codec
