// The encoders, query escaping and the identifiers.
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <uuid/uuid.h>

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <stdexcept>

#include "Classes/NetworkClient.h"

namespace qn {

std::string NetworkClient::urlEncode(std::optional<std::string_view> text) {
  return text ? qn::urlEncode(*text) : std::string();
}

std::string NetworkClient::encodeBase64(const Bytes& data) {
  // Empty input returns an empty string without calling OpenSSL.
  if (data.empty()) return {};
  // 4 characters per 3-byte group, rounded up, plus 1 for the NUL that EVP_EncodeBlock writes.
  // Example: 4 bytes give 4*2+1 = 9; n is 8, and the resize drops the NUL.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(),
                          static_cast<int>(data.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string NetworkClient::encodeBase64URLSafe(const Bytes& data) {
  // The '=' padding is kept; only the two alphabet characters change.
  std::string out = encodeBase64(data);
  std::replace(out.begin(), out.end(), '+', '-');
  std::replace(out.begin(), out.end(), '/', '_');
  return out;
}

std::string NetworkClient::encodeBase16(const Bytes& data) {
  std::string out;
  out.reserve(data.size() * 2);
  // Two lower-case digits per byte, e.g. byte 10 becomes "0a".
  for (auto byte : data) out += fmt::format("{:02x}", byte);
  return out;
}

std::optional<Bytes> NetworkClient::decodeBase16(std::string_view text) {
  // An odd length is rejected, while empty text yields empty Bytes rather than none.
  if (text.size() % 2 != 0) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = digit(text[i]), low = digit(text[i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // Example: "3F" gives 3*16+15 = 63.
    out.push_back(static_cast<unsigned char>(high * 16 + low));
  }
  return out;
}

std::string NetworkClient::stringUniqueID() {
  // OpenSSL's CSPRNG, not libuuid's random form, which falls back to a weak generator when
  // the kernel's is unavailable: group IDs are made from these.
  uuid_t id;
  if (RAND_bytes(id, sizeof id) != 1) throw std::runtime_error("no random source for a unique ID");
  id[6] = static_cast<unsigned char>((id[6] & 0x0f) | 0x40);  // version 4
  id[8] = static_cast<unsigned char>((id[8] & 0x3f) | 0x80);  // RFC 4122 variant
  // 36 characters of canonical UUID plus the terminating NUL.
  char text[37];
  uuid_unparse_upper(id, text);
  return text;
}

const std::string& NetworkClient::sessionID() {
  static std::once_flag once;
  static std::string id;
  // If stringUniqueID throws, call_once leaves the flag unset, so a later call tries again;
  // concurrent first callers all receive the same ID.
  std::call_once(once, [] { id = stringUniqueID(); });
  return id;
}

}  // namespace qn
