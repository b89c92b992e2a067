/*
 * Keeps a byte vector behind a recursive mutex; appends and reads each take the lock, and every
 * read returns a copy, so callers never hold references into the vector.
 */
#include "Classes/ThreadSafeDataBuffer.h"

#include <algorithm>

namespace qn {

ThreadSafeDataBuffer::ThreadSafeDataBuffer(std::size_t capacity) {
  data_.reserve(capacity);
}

void ThreadSafeDataBuffer::appendBytes(const std::uint8_t* bytes, std::size_t length) {
  std::lock_guard lock(mutex_);
  data_.insert(data_.end(), bytes, bytes + length);
}

std::size_t ThreadSafeDataBuffer::length() const {
  std::lock_guard lock(mutex_);
  return data_.size();
}

std::vector<std::uint8_t> ThreadSafeDataBuffer::buffer() const {
  std::lock_guard lock(mutex_);
  return data_;
}

std::vector<std::uint8_t> ThreadSafeDataBuffer::copyBufferFromIndex(std::size_t index,
                                                                    std::size_t length) const {
  std::lock_guard lock(mutex_);
  std::size_t begin = std::min(index, data_.size());
  // begin is at most the size, so the subtraction cannot wrap: with 10 bytes, index 8 and length 5
  // give bytes 8 and 9.
  std::size_t end = begin + std::min(length, data_.size() - begin);
  return {data_.begin() + static_cast<std::ptrdiff_t>(begin),
          data_.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace qn
