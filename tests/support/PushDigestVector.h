#pragma once
// One worked answer to the push host's challenge, checked against both the client's and the
// peer's computation: Base64(SHA-1(nonce ‖ SHA-1(account ‖ password))).
namespace qn::test {
inline constexpr const char* kVectorNonce = "0123456789abcdefghij";
inline constexpr const char* kVectorAccount = "alice";
inline constexpr const char* kVectorPassword = "secret";
inline constexpr const char* kVectorDigest = "6OHuyKrBwEpqAsRh534eTk87lfU=";
}  // namespace qn::test
