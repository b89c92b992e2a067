#pragma once
// The encoded stream of a recording, carried from the capture thread (appends) to the upload
// on the network thread and the coordinator on the main thread (copies). Every operation
// holds the buffer's own lock; nobody gets at the bytes without it.
#include <cstdint>
#include <mutex>
#include <vector>

namespace qn {

class ThreadSafeDataBuffer {
 public:
  explicit ThreadSafeDataBuffer(std::size_t capacity);

  void appendBytes(const std::uint8_t* bytes, std::size_t length);
  std::size_t length() const;
  // A copy of all bytes.
  std::vector<std::uint8_t> buffer() const;
  // A copy of the bytes from `index`, at most `length` of them: the range is clamped to the
  // bytes there are (an index past the end gives none).
  std::vector<std::uint8_t> copyBufferFromIndex(std::size_t index, std::size_t length) const;

 private:
  mutable std::recursive_mutex mutex_;
  std::vector<std::uint8_t> data_;
};

}  // namespace qn
