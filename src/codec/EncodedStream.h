#pragma once
// The encoded audio stream every voice message is sent, stored, played and exported in:
// records of a length byte n (1..127) and n bytes of one Speex wideband frame (320 samples,
// 20 ms at 16 kHz), ended by a single 0 byte that the sending side appends. No header.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qn::codec {

inline constexpr std::string_view kSpeexContentType = "application/x-speex-f1-wb-16000";
inline constexpr int kFrameSamples = 320;   // one wideband frame
inline constexpr int kMaxFrameBytes = 127;  // the most one length byte may announce here
inline constexpr std::uint8_t kEndOfStream = 0;
inline constexpr int kDefaultSampleRate = 16000;

// The playback rate named by a content type: the last "-" piece before any ";", when it is
// a decimal number from 4000 to 48000; 16000 otherwise. The other pieces are not read.
int parseSampleRate(std::optional<std::string_view> contentType);

// The frames a reader decodes from `stream`: those before its end byte, or before a frame
// that the end of the data cuts off.
int frameCount(std::span<const std::uint8_t> stream);

}  // namespace qn::codec
