#pragma once
// The parts of a URL of the app's own scheme that its commands read: "ombrel://invite/CODE",
// "ombrel://NAME:PASSWORD@login", "ombrel://settings?...". Parsed by libcurl; user, password
// and path come percent-decoded (UTF-8). URLs from outside are bounded in size.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn {

struct CommandURL {
  std::string scheme, host;
  std::string path;   // decoded; "/" or empty when the URL has none
  std::string query;  // as sent, without "?"
  std::optional<std::string> user, password;

  // The path without its leading "/"; empty when there is nothing after it.
  std::string pathArgument() const;
};

inline constexpr std::size_t kMaxCommandURLBytes = 8 * 1024;

// Nothing for text that is no absolute URL, is too long, or decodes to a control byte.
std::optional<CommandURL> parseCommandURL(std::string_view url);

// "name=value&..." split and percent-decoded ("+" is a space); pairs that cannot be decoded
// are left out.
std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query);

}  // namespace qn
