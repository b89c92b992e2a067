// The answer to the push host's nonce challenge.
#include <openssl/evp.h>

#include <stdexcept>

#include "Classes/NetworkClient.h"
#include "Operations/GetMessagesOperation.h"

namespace qn {

namespace {
Bytes utf8(const std::string& text) {
  return Bytes(text.begin(), text.end());
}
}  // namespace

Bytes GetMessagesOperation::sha1WithData(const Bytes& data) {
  Bytes digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha1(), nullptr) != 1)
    throw std::runtime_error("SHA-1 failed");
  digest.resize(length);
  return digest;
}

Bytes GetMessagesOperation::appendData(const Bytes& a, const Bytes& b) {
  Bytes out(a);
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

std::string GetMessagesOperation::computeCookieWithNonce(const std::string& nonce,
                                                         const std::string& userID,
                                                         const std::string& password) {
  // The inner digest enters as its 20 raw bytes; no separators anywhere. Over plain HTTP a
  // listener sees nonce and answer, so the answer never goes to a log or to disk.
  Bytes inner = sha1WithData(appendData(utf8(userID), utf8(password)));
  return NetworkClient::encodeBase64(sha1WithData(appendData(utf8(nonce), inner)));
}

}  // namespace qn
