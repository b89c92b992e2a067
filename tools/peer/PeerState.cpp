/*
 * Keeps the accounts and passwords in maps guarded by one mutex and, once keepIn has attached a
 * database, writes each new account and password through to it. keepIn loads the stored accounts
 * and passwords and passes the same database to the message store and the contact directory. It
 * then raises the next user number past the highest stored numeric ID. createAccount hands out
 * sequential IDs with a random salt and auth token. checkPassword compares against whatever
 * setPassword last stored for that user.
 */
#include "PeerState.h"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <charconv>
#include <stdexcept>
#include <vector>

#include "PeerDatabase.h"

namespace qn::peer {

// Stored accounts are merged into the in-memory map, while stored passwords replace the whole
// password map, so passwords set before this call are dropped.
void PeerState::keepIn(const std::filesystem::path& file) {
  auto database = std::make_shared<PeerDatabase>(file);
  auto accounts = database->accounts();
  auto passwords = database->passwords();
  messages_.keepIn(database);
  contacts_.keepIn(database);
  std::lock_guard lock(mutex_);
  database_ = std::move(database);
  for (auto& account : accounts) {
    long long number = 0;
    // An ID that does not parse leaves number at 0, so nextUser_ is unchanged by it.
    std::from_chars(account.userID.data(), account.userID.data() + account.userID.size(), number);
    // Stored IDs "100001" and "100005" leave nextUser_ at 100006, so new accounts never reuse a
    // stored ID.
    nextUser_ = std::max(nextUser_, number + 1);
    accounts_[account.userID] = std::move(account);
  }
  passwords_ = std::move(passwords);
}

// Each byte becomes two hex characters, so randomHex(8) yields 16 characters. It throws rather
// than return fewer random bytes.
std::string randomHex(std::size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  if (RAND_bytes(raw.data(), static_cast<int>(raw.size())) != 1)
    throw std::runtime_error("RAND_bytes failed");
  std::string out;
  for (unsigned char c : raw) out += fmt::format("{:02x}", c);
  return out;
}

Account PeerState::createAccount() {
  std::lock_guard lock(mutex_);
  // nextUser_ is incremented under the lock, so concurrent callers get distinct IDs. The salt is
  // 16 hex characters and the token 32.
  Account account{std::to_string(nextUser_++), randomHex(8), randomHex(16)};
  accounts_[account.userID] = account;
  if (database_) database_->saveAccount(account);
  return account;
}

std::size_t PeerState::accountCount() const {
  std::lock_guard lock(mutex_);
  return accounts_.size();
}

void PeerState::setPassword(const std::string& userID, const std::string& password) {
  std::lock_guard lock(mutex_);
  passwords_[userID] = password;
  if (database_) database_->savePassword(userID, password);
}

std::optional<std::string> PeerState::passwordFor(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  auto it = passwords_.find(userID);
  if (it == passwords_.end()) return std::nullopt;
  return it->second;
}

bool PeerState::checkPassword(const std::optional<std::string>& user,
                              const std::optional<std::string>& password) const {
  // A missing user name or password is rejected without a lookup.
  if (!user || !password) return false;
  auto expected = passwordFor(*user);
  // An account with no password set also fails, because expected is empty.
  return expected && *expected == *password;
}

}  // namespace qn::peer
