#pragma once
// The texts of the localisation tables carry "%@" where a value goes. The value is put in as
// it stands and never read as a format itself (a name may contain "%@" or braces).
#include <string>

namespace qn {

inline std::string fillFormat(const std::string& format, const std::string& value) {
  auto at = format.find("%@");
  return at == std::string::npos ? format : format.substr(0, at) + value + format.substr(at + 2);
}

}  // namespace qn

namespace qn {

// Puts `n` where the format's first "%d" stands; a format without one is used as it stands.
inline std::string fillNumber(const std::string& format, long long n) {
  auto at = format.find("%d");
  return at == std::string::npos ? format
                                 : format.substr(0, at) + std::to_string(n) + format.substr(at + 2);
}

}  // namespace qn
