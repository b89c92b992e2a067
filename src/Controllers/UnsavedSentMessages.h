#pragma once
// Sent messages on their way into the store. The service never lists a message back to its
// sender, so nothing could ask for one again as the receiving side asks for its messages:
// each is written to a file of its own in the profile's data folder before the store is
// asked to take it, and the file goes once the store holds it. A failed save can use up the
// last of the disk on its way, so the file comes first; a run that ends while the disk is
// full leaves it for the next. Room for a few of them is set aside while the disk has it, so
// that a disk already full when a message is sent still takes its file.
//
// The file is written on the upload's own thread as soon as the service has accepted the
// message (keepAccepted), before the main thread hears of it: a run cut off in between leaves
// it for the next start, which stores it. Until the main thread has taken such a file over
// (takeAccepted), kept() leaves it out. A run cut off while it wrote one leaves the
// temporary of its write: kept() puts a whole one in place and removes one cut short. Any
// thread; the files of a folder are read and written by one thread at a time in the process
// (one process per profile), whichever object does it.
#include <cstdint>
#include <filesystem>
#include <map>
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
  // The current profile's folder of them.
  static std::filesystem::path profileFolder();

  // Writes it, replacing one kept with the same ID: its file, or none when that failed too.
  // A write the disk refuses takes the room set aside.
  std::optional<std::filesystem::path> keep(const SentMessage& message);
  // keep(), for a message whose acceptance the main thread has not handled yet.
  bool keepAccepted(const SentMessage& message);
  // The file keepAccepted wrote for `messageID`, handed over to the caller.
  std::optional<std::filesystem::path> takeAccepted(const std::string& messageID);
  // Sets room aside again when there is none and the disk has it; for when nothing is kept.
  void setRoomAside();

  struct Kept {
    std::filesystem::path file;
    SentMessage message;
  };
  // Every message kept, oldest first, but those kept for an acceptance not handled yet. A
  // file that is not one is logged and left as it is.
  std::vector<Kept> kept();
  void forget(const std::filesystem::path& file);

 private:
  std::optional<std::filesystem::path> keepLocked(const SentMessage& message);
  void finishInterruptedWritesLocked();
  std::filesystem::path room() const;
  std::filesystem::path dir_;
  std::map<std::string, std::filesystem::path> accepted_;  // by message ID
};

}  // namespace qn
