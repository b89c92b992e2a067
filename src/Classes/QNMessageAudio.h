/*
 * Declares the stored audio of one message: the encoded bytes, their type and the message's ID,
 * with a link back to the message. Each accessor uses the slot of the same name.
 */
#pragma once
// The encoded audio of one message; deleted with its message.
#include "platform/store/ManagedObject.h"

namespace qn {

class QNMessage;

class QNMessageAudio : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNMessageAudio";
  enum Slot { kAudioData, kAudioType, kMessageID, kMessage };

  std::optional<Bytes> audioData() const { return bytesAt(kAudioData); }
  void setAudioData(const std::optional<Bytes>& v) { setBytesAt(kAudioData, v); }
  std::optional<std::string> audioType() const { return stringAt(kAudioType); }
  void setAudioType(const std::optional<std::string>& v) { setStringAt(kAudioType, v); }
  std::optional<std::string> messageID() const { return stringAt(kMessageID); }
  void setMessageID(const std::optional<std::string>& v) { setStringAt(kMessageID, v); }
  // The owning message, the other side of QNMessage::audio.
  QNMessage* message() const;
  void setMessage(QNMessage* m);
};

}  // namespace qn
