#pragma once
// The service's mailbox: messages waiting for their recipients, their audio, and the
// played/deleted marks. The push port's long polls wait here for news; storing a message
// wakes the recipient's polls at once. Every endpoint that stores or lists messages shares
// this one place.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qn::peer {

class PeerDatabase;

struct MessageLocation {
  double lat = 0, lon = 0;
  std::optional<double> accuracy;
};

// What a sender (a test, or the upload endpoint) hands over.
struct MessageOptions {
  std::string senderName;
  std::vector<std::string> senderAddresses;
  std::string audioType = "application/x-speex-f1-wb-16000";
  std::optional<std::string> groupID;  // set: the group is the recipient element
  std::optional<std::string> groupName;
  std::optional<MessageLocation> location;
  int trustLevel = 4;
};

struct StoredMessage {
  std::string id;
  std::string recipient;  // the user ID whose list shows it
  std::string sender;     // the sender's user ID
  std::string audio;      // the encoded stream; empty: a message without audio
  MessageOptions options;
  std::uint64_t timestamp = 0;  // ms since 1970, unique per recipient
  bool redacted = false;
  bool played = false;
  bool deleted = false;
  int badgeAtPlay = -1;  // the badge the client reported with its mark
};

class MessageStore {
 public:
  // From now on every change is written to `database`; what it holds is loaded first.
  void keepIn(std::shared_ptr<PeerDatabase> database);

  // Stores a message for `recipient` and wakes that user's waiting polls. Timestamps only
  // grow (one millisecond apart at least), so "since" can be exclusive without skipping.
  // Returns the message's ID.
  std::string storeMessage(const std::string& recipient, const std::string& sender,
                           std::string audio, MessageOptions options = {});
  // The recipient's messages newer than `since` (exclusive), oldest first; deleted ones left out.
  std::vector<StoredMessage> messagesAfter(const std::string& recipient, std::uint64_t since) const;
  std::optional<StoredMessage> find(const std::string& id) const;
  bool redact(const std::string& id);
  // False when no such message of `user` exists.
  bool markPlayed(const std::string& user, const std::string& id, int badge);
  bool markDeleted(const std::string& user, const std::string& id);

  // Waits until `recipient` has a message newer than `since`, `timeout` passes or the store
  // shuts down. True when there is news.
  bool waitForNews(const std::string& recipient, std::uint64_t since,
                   std::chrono::milliseconds timeout);
  // Ends every wait at once (the server is stopping).
  void shutdown();
  void reopen();

 private:
  bool hasNewsLocked(const std::string& recipient, std::uint64_t since) const;
  void saveLocked(const StoredMessage& message);
  mutable std::mutex mutex_;
  std::shared_ptr<PeerDatabase> database_;
  std::condition_variable news_;
  std::map<std::string, StoredMessage> messages_;  // by ID
  std::uint64_t lastTimestamp_ = 0;
  long long nextId_ = 1;
  bool shutdown_ = false;
};

}  // namespace qn::peer
