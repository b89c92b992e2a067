#pragma once
// The recently used emoji: a ring of up to 30 codes, stored as a 72-byte little-endian record
// under "quarnel_emoji_history": index (int32, how many were ever added), max (int32, the
// ring's size), 31 UTF-16 slots (the last always 0) and 2 bytes of padding.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/Value.h"

namespace qn {

class EmojiHistory {
 public:
  static constexpr std::size_t kRecordBytes = 72;
  static constexpr int kMax = 30;

  // A stored record; anything but a well-formed one (72 bytes, max 1 to 30, index not
  // negative) gives an empty history.
  static EmojiHistory decode(const Bytes& record);
  Bytes encode() const;

  // Adds `code` unless one of the ring's slots already holds it; the oldest slot is
  // overwritten once the ring is full.
  void add(char16_t code);
  // The slots in slot order, up to the first empty one.
  std::vector<char16_t> codes() const;
  int index() const { return index_; }

 private:
  std::int32_t index_ = 0, max_ = kMax;
  std::array<char16_t, 31> chars_{};
};

}  // namespace qn
