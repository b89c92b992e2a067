/*
 * Declares the stored voice message: its identity, its sender and recipient, its trust level, time
 * and location, its flags and client state, and its links to a conversation and to its encoded
 * audio. Each accessor reads or writes the slot of the same name in the Slot enum. QNMessageXML
 * fills it from the server's "Message" element and derives its creation time and reply contact
 * from it.
 */
#pragma once
// One voice message, sent or received.
#include "Classes/Contact.h"
#include "platform/store/ManagedObject.h"

namespace qn {

class Conversation;
class QNMessageAudio;

class QNMessage : public store::ManagedObject {
 public:
  static constexpr std::string_view kEntityName = "QNMessage";
  enum Slot {
    kMessageID,
    kSender,
    kRecipient,
    kTimestamp,
    kOriginated,
    kFavorite,
    kExported,
    kTrustLevel,
    kGeoLat,
    kGeoLon,
    kGeoAccuracy,
    kAudioFetchUrl,
    kClientState,
    kConversation,
    kUnplayedConversation,
    kAudio
  };

  std::optional<std::string> messageID() const { return stringAt(kMessageID); }
  void setMessageID(const std::optional<std::string>& v) { setStringAt(kMessageID, v); }
  std::optional<Contact> sender() const;
  void setSender(const std::optional<Contact>& v);
  std::optional<Contact> recipient() const;
  void setRecipient(const std::optional<Contact>& v);
  // Milliseconds since 1970.
  std::optional<std::int64_t> timestamp() const { return integerAt(kTimestamp); }
  void setTimestamp(const std::optional<std::int64_t>& v) { setIntegerAt(kTimestamp, v); }
  // True for a message this client sent; QNMessageXML::replyToContact then replies to the sender
  // slot.
  bool originated() const { return boolAt(kOriginated); }
  void setOriginated(bool v) { setBoolAt(kOriginated, v); }
  bool favorite() const { return boolAt(kFavorite); }
  void setFavorite(bool v) { setBoolAt(kFavorite, v); }
  bool exported() const { return boolAt(kExported); }
  void setExported(bool v) { setBoolAt(kExported, v); }
  std::optional<std::int64_t> trustLevel() const { return integerAt(kTrustLevel); }
  void setTrustLevel(const std::optional<std::int64_t>& v) { setIntegerAt(kTrustLevel, v); }
  std::optional<double> geoLat() const { return doubleAt(kGeoLat); }
  void setGeoLat(const std::optional<double>& v) { setDoubleAt(kGeoLat, v); }
  std::optional<double> geoLon() const { return doubleAt(kGeoLon); }
  void setGeoLon(const std::optional<double>& v) { setDoubleAt(kGeoLon, v); }
  std::optional<double> geoAccuracy() const { return doubleAt(kGeoAccuracy); }
  void setGeoAccuracy(const std::optional<double>& v) { setDoubleAt(kGeoAccuracy, v); }
  std::optional<std::string> audioFetchUrl() const { return stringAt(kAudioFetchUrl); }
  void setAudioFetchUrl(const std::optional<std::string>& v) { setStringAt(kAudioFetchUrl, v); }
  // An unset slot reads as 0.
  std::int64_t clientState() const { return integerAt(kClientState).value_or(0); }
  void setClientState(std::int64_t v) { setIntegerAt(kClientState, v); }

  // The conversation the message belongs to, played or not.
  Conversation* conversation() const;
  void setConversation(Conversation* c);
  // Its conversation while it is received and unplayed; nil once played.
  Conversation* unplayedConversation() const;
  void setUnplayedConversation(Conversation* c);
  // The encoded audio; QNMessageAudio::message points back.
  QNMessageAudio* audio() const;
  void setAudio(QNMessageAudio* a);
};

}  // namespace qn
