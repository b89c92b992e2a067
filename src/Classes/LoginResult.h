#pragma once
// The server's answer to account creation: the new account's name, the salt its password is
// made with, and what the account may do.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qn {

// One language the service offers the account.
struct Language {
  std::string code, region, display;

  // The keyed archive: "code", "region" and "display".
  Dictionary archive() const;
  static Language fromArchive(const Dictionary& archive);
  bool operator==(const Language&) const = default;
};

struct LoginResult {
  std::optional<std::string> username;  // "userID" of the "account" element
  std::optional<std::string> salt;
  std::optional<std::string> authToken;
  std::optional<Date> expires;  // none for 0 or absent
  std::int32_t maxDurationSecs = 0;
  std::int32_t transactionsRemaining = 0;
  std::optional<std::vector<Language>> languages;  // empty and absent differ
  bool isServerUp = false;

  // Nothing when the reply does not parse, its root is not "LoginResult", or a value is out
  // of bounds (a text too long, a user name that cannot sign in, a number that is no number
  // or out of its range).
  static std::optional<LoginResult> fromXML(std::string_view xml);
};

}  // namespace qn
