#pragma once
// What the audio services of the platform layer trade in: 16-bit signed mono PCM at a chosen
// rate, buffers handed back and forth with their queue, and status codes (0 is success).
#include <cstddef>
#include <cstdint>

namespace qn::platform::audio {

using OSStatus = std::int32_t;
// Nanoseconds on a monotonic clock. An input queue stamps its buffers and tells "now" on one
// clock, its device's own, so a stop compares with the stamps whatever the system clock does.
using HostTime = std::uint64_t;

inline constexpr OSStatus kNoErr = 0;
// Our own failure codes; describe() turns them into text.
inline constexpr OSStatus kErrNoDevice = -66681;        // no usable sound device
inline constexpr OSStatus kErrInvalidQueue = -66687;    // queue disposed or never opened
inline constexpr OSStatus kErrBufferNotOwned = -66686;  // buffer of another queue
inline constexpr OSStatus kErrDeviceFailed = -66680;    // the device refused the call
inline constexpr OSStatus kErrNotAllowed = -12985;      // not allowed in this session state
inline constexpr OSStatus kErrFile = -43;               // a sound or WAV file failed

// Always s16 native-endian, mono, packed.
struct PcmFormat {
  int sampleRate = 16000;
};

struct QueueBuffer {
  std::byte* audioData = nullptr;
  std::uint32_t capacity = 0;  // bytes
  std::uint32_t byteSize = 0;  // bytes of valid samples
};

// Bytes of one capture or playback buffer: 1,920 samples, 120 ms at 16 kHz.
inline constexpr std::uint32_t kQueueBufferBytes = 3840;
inline constexpr int kQueueBufferCount = 12;

}  // namespace qn::platform::audio
