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
