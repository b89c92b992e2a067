#pragma once
// The service's data on disk, so a restarted ombrel-peer still knows its accounts, their
// registrations, friends and push tokens, and holds their messages: one SQLite file, written
// through on every change and read back at start.
#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "MessageStore.h"

namespace qn::peer {

struct Account;

// A registration as it came: re-read at start the way it was read then.
struct StoredRegistration {
  std::string userID, body;
  std::uint64_t checkinMs = 0;
  int count = 0;
};

struct StoredFriendship {
  std::string userID, friendID;
  int trustLevel = 0;
};

class PeerDatabase {
 public:
  // Opens (or makes) `file`. Throws std::runtime_error naming the file and the reason.
  explicit PeerDatabase(const std::filesystem::path& file);
  ~PeerDatabase();
  PeerDatabase(const PeerDatabase&) = delete;
  PeerDatabase& operator=(const PeerDatabase&) = delete;

  std::vector<Account> accounts() const;
  std::map<std::string, std::string> passwords() const;
  std::vector<StoredMessage> messages() const;
  std::vector<StoredRegistration> registrations() const;
  std::vector<StoredFriendship> friendships() const;
  std::map<std::string, std::string> tokens() const;

  // Each adds or replaces one row. A failed write is said on standard error: the peer goes
  // on serving from memory.
  void saveAccount(const Account& account);
  void savePassword(const std::string& userID, const std::string& password);
  void saveMessage(const StoredMessage& message);
  void saveRegistration(const StoredRegistration& registration);
  void removeRegistration(const std::string& userID);
  void saveFriendship(const StoredFriendship& friendship);
  void saveToken(const std::string& userID, const std::string& token);

 private:
  // Runs one statement that changes rows, with `bind` setting its parameters.
  void write(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);
  mutable std::mutex mutex_;
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
};

}  // namespace qn::peer
