#pragma once
// Built-in configuration: each owner adds its keys here, with a default that meets the local
// ombrel-peer's own defaults.
#include <map>
#include <string>

namespace qn {
const std::map<std::string, std::string, std::less<>>& builtInConfig();
}
