#pragma once
// Built-in configuration: each owner adds its keys here, with a default that meets the local
// ombrel-peer's own defaults.
#include <filesystem>
#include <map>
#include <string>

namespace qn {
const std::map<std::string, std::string, std::less<>>& builtInConfig();

// Where a local ombrel-peer keeps its state and writes its test CA ("ca.pem"):
// $XDG_DATA_HOME/ombrel-peer, else ~/.local/share/ombrel-peer. The client's default
// "ca_file" points there, so the two meet with no configuration.
std::filesystem::path localPeerDir();

// The local peer's default ports, shared by the peer and the client's defaults.
inline constexpr int kPeerApiPort = 8443;
inline constexpr int kPeerPushPorts[2] = {8995, 8080};
}  // namespace qn

namespace qn {
// The settings a front end reads, for its --help: each key with its built-in default, and
// how to set one.
std::string settingsUsage();
}  // namespace qn
