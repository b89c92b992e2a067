#pragma once
// The service's data, in memory for now: accounts made by public/CreateAccount.
#include <map>
#include <mutex>
#include <string>

#include "Directory.h"

namespace qn::peer {

struct Account {
  std::string userID;
  std::string salt;
  std::string authToken;
};

class PeerState {
 public:
  Account createAccount();
  std::size_t accountCount() const;

  // Registered users and groups by address, and invitations asked for.
  Directory directory;

 private:
  mutable std::mutex mutex_;
  std::map<std::string, Account> accounts_;
  long long nextUser_ = 100001;
};

// Random bytes from OpenSSL's CSPRNG as lower-case hex.
std::string randomHex(std::size_t bytes);

}  // namespace qn::peer
