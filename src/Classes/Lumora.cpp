/*
 * Declares the "Lumora" store model and the typed accessors its entity classes use. Contacts are
 * stored as archived byte blobs, decoded and encoded by two helpers on each get and set; to-one
 * relationships go through a slot constant with toOneAs and setToOne, and to-many ones are read by
 * the relationship's name. lumoraModel adds each entity with its attributes, defaults, paired
 * relationships, delete rules and indexes, then finishes the model.
 */
#include "Classes/Lumora.h"

#include "Classes/Conversation.h"
#include "Classes/QNFriend.h"
#include "Classes/QNGroup.h"
#include "Classes/QNMessage.h"
#include "Classes/QNMessageAudio.h"
#include "Classes/UnusedEntities.h"

namespace qn {

using store::AttributeType;
using store::DeleteRule;

namespace {

// No blob is no contact; a present blob yields whatever Contact::fromArchive decodes, which may
// itself be nothing.
std::optional<Contact> contactFrom(const std::optional<Bytes>& blob) {
  return blob ? Contact::fromArchive(*blob) : std::nullopt;
}
// No contact hands setBytesAt no bytes rather than an archived empty contact.
std::optional<Bytes> archived(const std::optional<Contact>& c) {
  return c ? std::optional<Bytes>(c->toArchive()) : std::nullopt;
}

// The factory each entity is registered with: each call makes a new default-constructed T.
template <class T>
store::Entity::Factory factory() {
  return [] { return std::make_unique<T>(); };
}

}  // namespace

// Decoded from the stored blob on every call: the returned Contact is a separate value, and
// changing it stores nothing until setRecipient.
std::optional<Contact> Conversation::recipient() const {
  return contactFrom(bytesAt(kRecipient));
}
void Conversation::setRecipient(const std::optional<Contact>& v) {
  setBytesAt(kRecipient, archived(v));
}
// To-many sides are read by the relationship's name as declared in lumoraModel; the two strings
// must match exactly.
std::vector<QNMessage*> Conversation::messages() const {
  return toManyAs<QNMessage>("messages");
}
// The inverse of QNMessage's unplayedConversation, apart from "messages": a message can leave this
// list and stay in its conversation.
std::vector<QNMessage*> Conversation::unplayed() const {
  return toManyAs<QNMessage>("unplayed");
}

std::optional<Contact> QNMessage::sender() const {
  return contactFrom(bytesAt(kSender));
}
void QNMessage::setSender(const std::optional<Contact>& v) {
  setBytesAt(kSender, archived(v));
}
std::optional<Contact> QNMessage::recipient() const {
  return contactFrom(bytesAt(kRecipient));
}
void QNMessage::setRecipient(const std::optional<Contact>& v) {
  setBytesAt(kRecipient, archived(v));
}
// A message has two relationships to Conversation; this one pairs with "messages",
// unplayedConversation with "unplayed".
Conversation* QNMessage::conversation() const {
  return toOneAs<Conversation>(kConversation);
}
void QNMessage::setConversation(Conversation* c) {
  setToOne(kConversation, c);
}
Conversation* QNMessage::unplayedConversation() const {
  return toOneAs<Conversation>(kUnplayedConversation);
}
void QNMessage::setUnplayedConversation(Conversation* c) {
  setToOne(kUnplayedConversation, c);
}
// The audio is an entity of its own; Cascade is declared on the message's side only, so deleting a
// message deletes its audio.
QNMessageAudio* QNMessage::audio() const {
  return toOneAs<QNMessageAudio>(kAudio);
}
void QNMessage::setAudio(QNMessageAudio* a) {
  setToOne(kAudio, a);
}

// The back pointer of QNMessage::audio, declared here with no delete rule given.
QNMessage* QNMessageAudio::message() const {
  return toOneAs<QNMessage>(kMessage);
}
void QNMessageAudio::setMessage(QNMessage* m) {
  setToOne(kMessage, m);
}

std::optional<Contact> QNFriend::contact() const {
  return contactFrom(bytesAt(kContact));
}
void QNFriend::setContact(const std::optional<Contact>& v) {
  setBytesAt(kContact, archived(v));
}

// Cascade on this side: deleting a group deletes its members.
std::vector<QNGroupMember*> QNGroup::members() const {
  return toManyAs<QNGroupMember>("members");
}
std::optional<Contact> QNGroupMember::contact() const {
  return contactFrom(bytesAt(kContact));
}
void QNGroupMember::setContact(const std::optional<Contact>& v) {
  setBytesAt(kContact, archived(v));
}
// The inverse of QNGroup's "members".
QNGroup* QNGroupMember::group() const {
  return toOneAs<QNGroup>(kGroup);
}
void QNGroupMember::setGroup(QNGroup* g) {
  setToOne(kGroup, g);
}

// Built on the first call as a static local, which C++ initialises once even with concurrent
// callers; every call returns that same instance.
std::shared_ptr<const store::Model> lumoraModel() {
  static const std::shared_ptr<const store::Model> model = [] {
    auto m = std::make_shared<store::Model>("Lumora", 1);
    using C = Conversation;
    // Attributes given a trailing value get it as their default; the rest have none given. Both
    // to-many relationships name QNMessage, which is added only below.
    m->add("Conversation", factory<C>())
        .attribute(C::kStartTime, "startTime", AttributeType::Date)
        .attribute(C::kEndTime, "endTime", AttributeType::Date)
        .attribute(C::kLastSendTime, "lastSendTime", AttributeType::Date)
        .attribute(C::kName, "name", AttributeType::String)
        .attribute(C::kUserID, "userID", AttributeType::String)
        .attribute(C::kRecipient, "recipient", AttributeType::Bytes)
        .attribute(C::kTrustLevel, "trustLevel", AttributeType::Integer)
        .attribute(C::kHasLocation, "hasLocation", AttributeType::Bool, false)
        .attribute(C::kIsGroup, "isGroup", AttributeType::Bool, false)
        .attribute(C::kClientState, "clientState", AttributeType::Integer, 0)
        .toMany("messages", "QNMessage", "conversation")
        .toMany("unplayed", "QNMessage", "unplayedConversation")
        .index("userID")
        .index("name")
        .index("endTime");
    using M = QNMessage;
    // timestamp is an Integer column, unlike the Date columns of Conversation, and the composite
    // indexes below end with it.
    m->add("QNMessage", factory<M>())
        .attribute(M::kMessageID, "messageID", AttributeType::String)
        .attribute(M::kSender, "sender", AttributeType::Bytes)
        .attribute(M::kRecipient, "recipient", AttributeType::Bytes)
        .attribute(M::kTimestamp, "timestamp", AttributeType::Integer)
        .attribute(M::kOriginated, "originated", AttributeType::Bool, false)
        .attribute(M::kFavorite, "favorite", AttributeType::Bool, false)
        .attribute(M::kExported, "exported", AttributeType::Bool, false)
        .attribute(M::kTrustLevel, "trustLevel", AttributeType::Integer)
        .attribute(M::kGeoLat, "geoLat", AttributeType::Double)
        .attribute(M::kGeoLon, "geoLon", AttributeType::Double)
        .attribute(M::kGeoAccuracy, "geoAccuracy", AttributeType::Double)
        .attribute(M::kAudioFetchUrl, "audioFetchUrl", AttributeType::String)
        .attribute(M::kClientState, "clientState", AttributeType::Integer, 0)
        .toOne(M::kConversation, "conversation", "Conversation", "messages")
        .toOne(M::kUnplayedConversation, "unplayedConversation", "Conversation", "unplayed")
        .toOne(M::kAudio, "audio", "QNMessageAudio", "message", DeleteRule::Cascade)
        .index("messageID")
        .index("timestamp")
        // The unplayed counts (all conversations, one conversation, the badge's last 30
        // days) read only these columns. The equality first: led by it the planner prefers
        // this index to the one on the timestamp alone.
        .index(std::vector<std::string>{"originated", "unplayedConversation", "timestamp"})
        // The favourites without reading every message; and the cleanup's count of expired
        // messages (from the index alone) and its slices of them, oldest first.
        .index(std::vector<std::string>{"favorite", "unplayedConversation", "timestamp"});
    using A = QNMessageAudio;
    // messageID is stored and indexed here as well as on the message, so an audio row can be found
    // by ID alone.
    m->add("QNMessageAudio", factory<A>())
        .attribute(A::kAudioData, "audioData", AttributeType::Bytes)
        .attribute(A::kAudioType, "audioType", AttributeType::String)
        .attribute(A::kMessageID, "messageID", AttributeType::String)
        .toOne(A::kMessage, "message", "QNMessage", "audio")
        .index("messageID");
    using F = QNFriend;
    // A friend is looked up by userID or by externalID, both indexed; its contact is an archived
    // blob like the others.
    m->add("QNFriend", factory<F>())
        .attribute(F::kExternalID, "externalID", AttributeType::String)
        .attribute(F::kLastUpdated, "lastUpdated", AttributeType::Date)
        .attribute(F::kContact, "contact", AttributeType::Bytes)
        .attribute(F::kUserID, "userID", AttributeType::String)
        .attribute(F::kName, "name", AttributeType::String)
        .attribute(F::kTrustLevel, "trustLevel", AttributeType::Integer)
        .attribute(F::kVanityPlateImage, "vanityPlateImage", AttributeType::Bytes)
        .attribute(F::kVanityPlateUpdated, "vanityPlateUpdated", AttributeType::Date)
        .index("userID")
        .index("externalID");
    using G = QNGroup;
    // Groups are found by groupID or externalID, both indexed; options defaults to 0.
    m->add("QNGroup", factory<G>())
        .attribute(G::kGroupID, "groupID", AttributeType::String)
        .attribute(G::kName, "name", AttributeType::String)
        .attribute(G::kExternalID, "externalID", AttributeType::String)
        .attribute(G::kOptions, "options", AttributeType::Integer, 0)
        .toMany("members", "QNGroupMember", "group", DeleteRule::Cascade)
        .index("groupID")
        .index("externalID");
    using GM = QNGroupMember;
    // Members carry their own userID, name and contact blob; only userID is indexed.
    m->add("QNGroupMember", factory<GM>())
        .attribute(GM::kUserID, "userID", AttributeType::String)
        .attribute(GM::kName, "name", AttributeType::String)
        .attribute(GM::kContact, "contact", AttributeType::Bytes)
        .toOne(GM::kGroup, "group", "QNGroup", "members")
        .index("userID");
    // The last three entities have no relationships and no indexes; each is a flat row of
    // attributes.
    m->add("QNVanityPlate", factory<QNVanityPlate>())
        .attribute(QNVanityPlate::kUserID, "userID", AttributeType::String)
        .attribute(QNVanityPlate::kPngName, "pngName", AttributeType::Bytes)
        .attribute(QNVanityPlate::kPngSquare, "pngSquare", AttributeType::Bytes);
    m->add("QNLSource", factory<QNLSource>())
        .attribute(QNLSource::kMaxLength, "maxLength", AttributeType::Integer)
        .attribute(QNLSource::kKey, "key", AttributeType::String)
        .attribute(QNLSource::kComment, "comment", AttributeType::String)
        .attribute(QNLSource::kCategory, "category", AttributeType::String);
    m->add("QNLTranslation", factory<QNLTranslation>())
        .attribute(QNLTranslation::kKey, "key", AttributeType::String)
        .attribute(QNLTranslation::kTransLocale, "transLocale", AttributeType::String)
        .attribute(QNLTranslation::kTransText, "transText", AttributeType::String);
    // Called once, after every entity is added, since relationships above refer to entities that
    // are added after them.
    m->finish();
    return m;
  }();
  return model;
}

}  // namespace qn
