#pragma once
// The texts of the localisation tables carry "%@" where a value goes. The values are put in as
// they stand and never read as a format themselves (a name may contain "%@", "%d" or braces).
#include <initializer_list>
#include <string>
#include <string_view>

namespace qn {

// Puts the values, in order, where the format's "%@" stand, in one pass over the format only:
// a value that itself holds "%@" stays as it is. Extra "%@" stay; extra values are dropped.
inline std::string fillFormat(std::string_view format,
                              std::initializer_list<std::string_view> values) {
  std::string out;
  auto next = values.begin();
  std::size_t from = 0;
  for (auto at = format.find("%@"); at != std::string_view::npos && next != values.end();
       at = format.find("%@", from)) {
    out.append(format.substr(from, at - from)).append(*next++);
    from = at + 2;
  }
  return out.append(format.substr(from));
}

inline std::string fillFormat(std::string_view format, std::string_view value) {
  return fillFormat(format, {value});
}

// Puts `n` where the format's first "%d" stands; a format without one is used as it stands.
inline std::string fillNumber(const std::string& format, long long n) {
  auto at = format.find("%d");
  return at == std::string::npos ? format
                                 : format.substr(0, at) + std::to_string(n) + format.substr(at + 2);
}

}  // namespace qn
