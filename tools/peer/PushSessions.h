#pragma once
// The push port's challenge: a nonce per user, and the digest a poll must carry in its
// "Authorization" header: Base64(SHA-1(nonce ‖ SHA-1(userID ‖ password))). The same answer
// stays valid until the user's next challenge.
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace qn::peer {

// Computed here on its own (not with the client's code), so a test of one checks the other.
std::string pushDigest(const std::string& nonce, const std::string& userID,
                       const std::string& password);

class PushSessions {
 public:
  // A fresh nonce for `userID`, replacing the last one.
  std::string challenge(const std::string& userID);
  // True when `authorization` answers the user's current nonce.
  bool accepts(const std::string& userID, const std::optional<std::string>& password,
               const std::optional<std::string>& authorization) const;
  // Forgets the user's nonce: the next poll is challenged again.
  void expire(const std::string& userID);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::string> nonces_;
};

}  // namespace qn::peer
