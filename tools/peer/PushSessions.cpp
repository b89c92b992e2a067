/*
 * Implements the push port's challenge and response. challenge stores a fresh random nonce per
 * user. accepts recomputes the digest from that nonce and the user's password and compares it with
 * the header value. expire drops the nonce, so later polls fail until a new challenge is issued.
 * The nonce map is the only shared state and is guarded by a mutex.
 */
#include "PushSessions.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <stdexcept>

#include "PeerState.h"

namespace qn::peer {

namespace {
// Returns the raw 20-byte digest, not hex, so the inner hash enters the outer one as binary.
std::string sha1(const std::string& bytes) {
  unsigned char digest[SHA_DIGEST_LENGTH];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  return std::string(reinterpret_cast<char*>(digest), length);
}

std::string base64(const std::string& bytes) {
  // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a terminating NUL. A
  // 20-byte digest needs 4*7+1 = 29 bytes, and the resize to n = 28 removes the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}
}  // namespace

std::string pushDigest(const std::string& nonce, const std::string& userID,
                       const std::string& password) {
  return base64(sha1(nonce + sha1(userID + password)));
}

std::string PushSessions::challenge(const std::string& userID) {
  // The nonce is made before the lock is taken, so the random source is not called while holding
  // it.
  std::string nonce = randomHex(16);  // 32 characters
  std::lock_guard lock(mutex_);
  nonces_[userID] = nonce;
  return nonce;
}

bool PushSessions::accepts(const std::string& userID, const std::optional<std::string>& password,
                           const std::optional<std::string>& authorization) const {
  if (!password || !authorization) return false;
  std::string nonce;
  {
    std::lock_guard lock(mutex_);
    auto it = nonces_.find(userID);
    if (it == nonces_.end()) return false;
    // The nonce is copied out so the hashing below runs without the lock.
    nonce = it->second;
  }
  std::string expected = pushDigest(nonce, userID, *password);
  // The lengths are checked first because CRYPTO_memcmp compares a fixed count. Its running time
  // does not depend on where the bytes differ.
  return expected.size() == authorization->size() &&
         CRYPTO_memcmp(expected.data(), authorization->data(), expected.size()) == 0;
}

void PushSessions::expire(const std::string& userID) {
  std::lock_guard lock(mutex_);
  nonces_.erase(userID);
}

}  // namespace qn::peer
