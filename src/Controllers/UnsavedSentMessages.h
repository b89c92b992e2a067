#pragma once
// Sent messages on their way into the store. The service never lists a message back to its
// sender, so nothing could ask for one again as the receiving side asks for its messages:
// each is written to a file of its own in the profile's data folder before the store is
// asked to take it, and the file goes once the store holds it. A failed save can use up the
// last of the disk on its way, so the file comes first; a run that ends while the disk is
// full leaves it for the next. Room for a few of them is set aside while the disk has it, so
// that a disk already full when a message is sent still takes its file. Main thread only.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "Classes/Contact.h"
#include "platform/Value.h"

namespace qn {

// A sent message as the store keeps it.
struct SentMessage {
  std::string messageID;
  std::optional<Contact> sender;
  Contact recipient;
  std::int64_t timestampMs = 0;
  std::optional<std::int64_t> trustLevel;
  bool isGroup = false;
  std::string audioType;
  Bytes audio;
};

class UnsavedSentMessages {
 public:
  explicit UnsavedSentMessages(std::filesystem::path dir) : dir_(std::move(dir)) {}

  // Writes it, replacing one kept with the same ID: its file, or none when that failed too.
  // A write the disk refuses takes the room set aside.
  std::optional<std::filesystem::path> keep(const SentMessage& message);
  // Sets room aside again when there is none and the disk has it; for when nothing is kept.
  void setRoomAside();

  struct Kept {
    std::filesystem::path file;
    SentMessage message;
  };
  // Every message kept, oldest first. A file that is not one is logged and left as it is.
  std::vector<Kept> kept() const;
  void forget(const std::filesystem::path& file);

 private:
  std::filesystem::path room() const;
  std::filesystem::path dir_;
};

}  // namespace qn
