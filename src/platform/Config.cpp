#include "platform/Config.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>

#include "platform/ConfigDefaults.h"

#ifndef OMBREL_RESOURCE_DIR
#define OMBREL_RESOURCE_DIR "resources"
#endif

namespace qn {

namespace fs = std::filesystem;

namespace {
std::string envName(std::string_view key) {
  std::string name = "OMBREL_";
  for (char c : key) name += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return name;
}

fs::path xdgDir(const char* var, const char* fallbackUnderHome) {
  if (const char* v = std::getenv(var); v && *v) return fs::path(v);
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : "/tmp") / fallbackUnderHome;
}

std::string trim(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}
}  // namespace

void ensurePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::exists(dir, ec)) return;
  ensurePrivateDirectory(dir.parent_path());
  ::mkdir(dir.c_str(), 0700);
}

Config& Config::shared() {
  static Config config;
  return config;
}

Config::Config() {
  if (const char* p = std::getenv("OMBREL_PROFILE"); p && *p) profile_ = fs::path(p);
  loadFile();
}

void Config::initialize(std::vector<std::string>& args) {
  std::vector<std::string> rest;
  {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const auto& a = args[i];
      if (a == "--profile" && i + 1 < args.size()) {
        profile_ = fs::absolute(args[++i]);
      } else if (a.rfind("--profile=", 0) == 0) {
        profile_ = fs::absolute(a.substr(10));
      } else if (a == "--set" && i + 1 < args.size()) {
        const auto& kv = args[++i];
        auto eq = kv.find('=');
        if (eq != std::string::npos) overrides_[kv.substr(0, eq)] = kv.substr(eq + 1);
      } else {
        rest.push_back(a);
      }
    }
  }
  args = std::move(rest);
  loadFile();
}

void Config::useProfile(const fs::path& profileDir) {
  {
    std::lock_guard lock(mutex_);
    profile_ = profileDir;
    overrides_.clear();
  }
  loadFile();
}

void Config::loadFile() {
  std::map<std::string, std::string, std::less<>> values;
  std::ifstream in(configDir() / "ombrel.conf");
  std::string line;
  while (std::getline(in, line)) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    values[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
  }
  std::lock_guard lock(mutex_);
  file_ = std::move(values);
}

std::optional<std::string> Config::find(std::string_view key) const {
  std::lock_guard lock(mutex_);
  if (auto it = overrides_.find(key); it != overrides_.end()) return it->second;
  if (const char* v = std::getenv(envName(key).c_str())) return std::string(v);
  if (auto it = file_.find(key); it != file_.end()) return it->second;
  const auto& defaults = builtInConfig();
  if (auto it = defaults.find(key); it != defaults.end()) return it->second;
  return std::nullopt;
}

std::string Config::get(std::string_view key) const {
  return find(key).value_or("");
}

long long Config::getInt(std::string_view key, long long fallback) const {
  auto v = find(key);
  if (!v || v->empty()) return fallback;
  char* end = nullptr;
  long long n = std::strtoll(v->c_str(), &end, 10);
  return end && *end == '\0' ? n : fallback;
}

void Config::set(std::string key, std::string value) {
  std::lock_guard lock(mutex_);
  overrides_[std::move(key)] = std::move(value);
}

fs::path Config::profileFolder(const char* inProfile, const char* xdgVar,
                               const char* xdgFallback) const {
  fs::path dir;
  {
    std::lock_guard lock(mutex_);
    dir = profile_ ? *profile_ / inProfile : xdgDir(xdgVar, xdgFallback) / "ombrel";
  }
  ensurePrivateDirectory(dir);
  // Ours alone even when it was there before (made by hand, or by another program's umask):
  // it holds the store and the defaults.
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
      (st.st_mode & 077) != 0)
    ::chmod(dir.c_str(), 0700);
  return dir;
}

fs::path Config::dataDir() const {
  return profileFolder("data", "XDG_DATA_HOME", ".local/share");
}

fs::path Config::configDir() const {
  return profileFolder("config", "XDG_CONFIG_HOME", ".config");
}

fs::path Config::resourceDir() const {
  auto configured = find("resource_dir");
  return configured && !configured->empty() ? fs::path(*configured) : fs::path(OMBREL_RESOURCE_DIR);
}

}  // namespace qn
