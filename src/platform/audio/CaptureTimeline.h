#pragma once
// When each captured frame was taken, on the stream's own clock. The device's callback notes
// the time of the first frame of every cycle it hands over; the capture thread asks for the
// time of any later frame. Counting frames from the start instead would fall behind for good
// at every lost cycle (an xrun) and drift with the device's crystal, and a stop read on that
// same clock would then end the recording seconds after the release.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/audio/AudioTypes.h"

namespace qn::platform::audio {

class CaptureTimeline {
 public:
  explicit CaptureTimeline(int rate) : rate_(rate) {}

  // Producer (the realtime callback): frame number `frame`, counted over the stream's life
  // and never reused, was taken at `time`. No lock, no allocation; when the consumer is so
  // far behind that the marks are full, this one is skipped and the last kept one is
  // extrapolated across it.
  void cycleBegan(std::uint64_t frame, HostTime time) {
    const std::uint64_t w = written_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) == marks_.size()) return;
    marks_[w % marks_.size()] = {frame, time};
    written_.store(w + 1, std::memory_order_release);
  }

  // Consumer: when frame `frame` (fractional after resampling) was taken, from the last
  // cycle that began at or before it. Asked in increasing order; earlier marks are dropped.
  // 0 before any cycle was noted.
  HostTime timeOf(double frame) {
    std::uint64_t r = read_.load(std::memory_order_relaxed);
    const std::uint64_t w = written_.load(std::memory_order_acquire);
    while (r < w && (!current_ || static_cast<double>(marks_[r % marks_.size()].frame) <= frame))
      current_ = marks_[r++ % marks_.size()];
    read_.store(r, std::memory_order_release);
    if (!current_) return 0;
    const double offsetNs = (frame - static_cast<double>(current_->frame)) * 1e9 / rate_;
    return current_->time + static_cast<HostTime>(std::max(0.0, offsetNs));
  }

 private:
  struct Mark {
    std::uint64_t frame = 0;
    HostTime time = 0;
  };

  int rate_;
  std::array<Mark, 1024> marks_{};
  std::atomic<std::uint64_t> written_{0}, read_{0};
  std::optional<Mark> current_;  // consumer only
};

}  // namespace qn::platform::audio
