#pragma once
// The service's data: accounts made by public/CreateAccount, the passwords the API and the
// push port check, the users' registrations, friends and preferences, and the mailbox. In
// memory; the accounts, passwords, registrations, friends, push tokens and mailbox also in a
// database when one is given.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "ContactDirectory.h"
#include "Directory.h"
#include "MessageStore.h"
#include "Preferences.h"
#include "PushSessions.h"
#include "SocialAccounts.h"

namespace qn::peer {

struct Account {
  std::string userID;
  std::string salt;
  std::string authToken;
};

class PeerDatabase;

class PeerState {
 public:
  // Loads what `file` holds and writes every later change of the accounts, passwords,
  // registrations, friends, push tokens and messages to it. Throws std::runtime_error when it
  // cannot be opened.
  void keepIn(const std::filesystem::path& file);

  Account createAccount();
  std::size_t accountCount() const;

  // The password a client proves with Basic credentials and the push digest.
  void setPassword(const std::string& userID, const std::string& password);
  std::optional<std::string> passwordFor(const std::string& userID) const;
  // True when `user`/`password` name a known account.
  bool checkPassword(const std::optional<std::string>& user,
                     const std::optional<std::string>& password) const;

  MessageStore& messages() { return messages_; }
  PushSessions& pushSessions() { return pushSessions_; }
  // Stores a message for `recipient` and wakes its long polls; returns the message ID.
  std::string storeMessage(const std::string& recipient, const std::string& sender,
                           std::string audio, MessageOptions options = {}) {
    return messages_.storeMessage(recipient, sender, std::move(audio), std::move(options));
  }
  ContactDirectory& contacts() { return contacts_; }
  Preferences& preferences() { return preferences_; }

  // Registered users and groups by address, and invitations asked for.
  Directory directory;
  // Facebook's and Twitter's side of the social sign-ins.
  SocialAccounts social;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  std::map<std::string, std::string> passwords_;
  long long nextUser_ = 100001;
  std::shared_ptr<PeerDatabase> database_;
  MessageStore messages_;
  PushSessions pushSessions_;
  ContactDirectory contacts_;
  Preferences preferences_;
};

// Random bytes from OpenSSL's CSPRNG as lower-case hex.
std::string randomHex(std::size_t bytes);

}  // namespace qn::peer
