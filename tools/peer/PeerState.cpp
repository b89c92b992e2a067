#include "PeerState.h"

#include <openssl/rand.h>

#include <fmt/format.h>

#include <stdexcept>
#include <vector>

namespace qn::peer {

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
  Account account{std::to_string(nextUser_++), randomHex(8), randomHex(16)};
  accounts_[account.userID] = account;
  return account;
}

std::size_t PeerState::accountCount() const {
  std::lock_guard lock(mutex_);
  return accounts_.size();
}

void PeerState::setPassword(const std::string& userID, const std::string& password) {
  std::lock_guard lock(mutex_);
  passwords_[userID] = password;
}

std::optional<std::string> PeerState::passwordFor(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  auto it = passwords_.find(userID);
  if (it == passwords_.end()) return std::nullopt;
  return it->second;
}

bool PeerState::checkPassword(const std::optional<std::string>& user,
                              const std::optional<std::string>& password) const {
  if (!user || !password) return false;
  auto expected = passwordFor(*user);
  return expected && *expected == *password;
}

}  // namespace qn::peer
