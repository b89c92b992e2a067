/*
 * Converts the recent-emoji ring to and from its fixed 72-byte little-endian record. add writes
 * each new code at slot index % max, so once max codes are in, each new one replaces the oldest.
 */
#include "Extras/EmojiHistory.h"

#include <algorithm>

namespace qn {

namespace {
std::int32_t readInt32(const Bytes& b, std::size_t at) {
  // Little-endian: the bytes 01 00 00 00 read as 1.
  return static_cast<std::int32_t>(std::uint32_t(b[at]) | std::uint32_t(b[at + 1]) << 8 |
                                   std::uint32_t(b[at + 2]) << 16 | std::uint32_t(b[at + 3]) << 24);
}
void writeInt32(Bytes& b, std::size_t at, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i));
}
constexpr std::size_t kCharsAt = 8;
}  // namespace

EmojiHistory EmojiHistory::decode(const Bytes& record) {
  EmojiHistory h;
  if (record.size() != kRecordBytes) return h;
  const std::int32_t index = readInt32(record, 0), max = readInt32(record, 4);
  // index is a running count, so it may exceed max.
  if (max < 1 || max > kMax || index < 0) return h;
  h.index_ = index;
  h.max_ = max;
  // Only the first 30 slots are read, so slot 30 stays 0 and codes() stops there at the latest.
  for (std::size_t i = 0; i + 1 < h.chars_.size(); ++i)
    h.chars_[i] =
        static_cast<char16_t>(record[kCharsAt + 2 * i] | record[kCharsAt + 2 * i + 1] << 8);
  return h;
}

Bytes EmojiHistory::encode() const {
  Bytes record(kRecordBytes, 0);
  writeInt32(record, 0, index_);
  writeInt32(record, 4, max_);
  // All 31 slots are written, filling bytes 8..69; bytes 70..71 stay 0.
  for (std::size_t i = 0; i < chars_.size(); ++i) {
    record[kCharsAt + 2 * i] = static_cast<std::uint8_t>(chars_[i] & 0xFF);
    record[kCharsAt + 2 * i + 1] = static_cast<std::uint8_t>(chars_[i] >> 8);
  }
  return record;
}

void EmojiHistory::add(char16_t code) {
  const auto used = chars_.begin() + max_;
  // Only the first max_ slots are searched for a duplicate.
  if (std::find(chars_.begin(), used, code) != used) return;
  // With max 30, the 32nd code (index 31) goes into slot 1.
  chars_[static_cast<std::size_t>(index_ % max_)] = code;
  // The count only selects the slot; it wraps rather than overflows.
  index_ = index_ == INT32_MAX ? index_ % max_ + max_ : index_ + 1;
}

std::vector<char16_t> EmojiHistory::codes() const {
  std::vector<char16_t> out;
  for (char16_t c : chars_) {
    // Slots fill in order from 0, so a 0 marks where the codes that were added end.
    if (c == 0) break;
    out.push_back(c);
  }
  return out;
}

}  // namespace qn
