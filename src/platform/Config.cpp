#include "platform/Config.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "platform/ConfigDefaults.h"

extern char** environ;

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
  if (auto dir = xdgBaseDir(var)) return *dir;
  if (auto home = homeFolder()) return *home / fallbackUnderHome;
  throw ConfigError(fmt::format(
      "{}: set HOME, or XDG_DATA_HOME and XDG_CONFIG_HOME, or give --profile DIR", kNoHomeFolder));
}

std::string trim(std::string s) {
  auto notSpace = [](unsigned char c) { return !std::isspace(c); };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
  s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
  return s;
}

// Where the usage is: "ombrel-cli --help shows the usage", or without a name before a program
// has said which it is.
std::string helpHint(std::string_view program, std::string_view says) {
  return program.empty() ? fmt::format("--help {}", says)
                         : fmt::format("{} --help {}", program, says);
}

// Throws naming `where` (such as "--set" or "/home/me/.config/ombrel/ombrel.conf line 3") when the
// key is not a setting, or (unless `checkValue` is false) the value does not suit its type.
void checkSetting(std::string_view where, std::string_view key, std::string_view value,
                  std::string_view program, bool checkValue = true) {
  const Setting* setting = findSetting(key);
  if (!setting)
    throw ConfigError(fmt::format("{}: \"{}\" is not a setting ({})", where, key,
                                  helpHint(program, "lists them")));
  if (!checkValue) return;
  if (auto problem = settingValueProblem(*setting, value); !problem.empty())
    throw ConfigError(fmt::format("{}: {} \"{}\" is {}", where, key, value, problem));
}

// OMBREL_ variables that are not settings: the profile, and what the scripts and tests read.
constexpr std::string_view kOtherVariables[] = {"OMBREL_PROFILE", "OMBREL_CODEC_SRC",
                                                "OMBREL_DEMO_TRACE", "OMBREL_JOBS",
                                                "OMBREL_NO_LOSS_SENDS"};

// A mistyped OMBREL_<KEY> would otherwise be ignored without a word; so would one in the
// wrong case (OMBREL_Api_Base), since only OMBREL_API_BASE is read.
void checkEnvironmentNames(std::string_view program) {
  for (char** entry = environ; entry && *entry; ++entry) {
    const std::string_view variable(*entry);
    const auto name = variable.substr(0, variable.find('='));
    if (!name.starts_with("OMBREL_") ||
        std::find(std::begin(kOtherVariables), std::end(kOtherVariables), name) !=
            std::end(kOtherVariables))
      continue;
    std::string key(name.substr(7));
    for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!findSetting(key))
      throw ConfigError(fmt::format("{}: \"{}\" is not a setting ({})", name, key,
                                    helpHint(program, "lists them")));
    if (name != envName(key))
      throw ConfigError(
          fmt::format("{}: not a setting; the one for {} is {}", name, key, envName(key)));
  }
}

// --profile's folder, absolute so that it holds when the working folder changes.
fs::path profileFolderArgument(const std::string& dir, std::string_view program) {
  if (dir.empty())
    throw ConfigError(fmt::format("--profile needs a folder, not an empty text ({})",
                                  helpHint(program, "shows the usage")));
  return fs::absolute(dir);
}

// A read of a key missing from the table is the caller's fault, caught where checks run.
void unknownKeyRead([[maybe_unused]] std::string_view key) {
#ifndef NDEBUG
  fmt::print(stderr, "Config: \"{}\" is not in the settings table\n", key);
  std::abort();
#endif
}
}  // namespace

bool askedForHelp(const std::vector<std::string>& args) {
  return std::any_of(args.begin(), args.end(),
                     [](const std::string& a) { return a == "--help" || a == "-h"; });
}

std::optional<fs::path> xdgBaseDir(const char* var) {
  const char* v = std::getenv(var);
  if (!v || !*v || !fs::path(v).is_absolute()) return std::nullopt;
  return fs::path(v);
}

std::optional<fs::path> homeFolder() {
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home);
  const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
  passwd entry{};
  passwd* found = nullptr;
  int error = 0;
  while ((error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE)
    buffer.resize(buffer.size() * 2);
  // An empty or relative one would put the folders wherever the program was started.
  if (error != 0 || !found || !found->pw_dir || found->pw_dir[0] != '/') return std::nullopt;
  return fs::path(found->pw_dir);
}

void ensurePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  if (dir.empty() || fs::exists(dir, ec)) return;
  // A relative folder's first part lies in the working folder, which is there ("x" has the
  // parent "").
  if (const auto parent = dir.parent_path(); parent != dir) ensurePrivateDirectory(parent);
  ::mkdir(dir.c_str(), 0700);
}

Config& Config::shared() {
  static Config config;
  return config;
}

Config::Config() {
  // Absolute, as --profile is, so that it holds when the working folder changes.
  std::error_code ec;
  if (const char* p = std::getenv("OMBREL_PROFILE"); p && *p) profile_ = fs::absolute(p, ec);
  // A wrong value here is reported again by initialize(), where a front end catches it.
  try {
    loadLayers();
  } catch (const ConfigError&) {
  }
}

void Config::initialize(std::vector<std::string>& args, SettingReader reader) {
  const std::string_view program = programName(reader);
  const auto usage = [&](std::string what) {
    return ConfigError(fmt::format("{} ({})", what, helpHint(program, "shows the usage")));
  };
  std::vector<std::string> rest;
  std::optional<fs::path> profileArgument;
  {
    std::lock_guard lock(mutex_);
    program_ = program;
    for (std::size_t i = 0; i < args.size(); ++i) {
      const auto& a = args[i];
      if ((a == "--profile" || a == "--set") && i + 1 == args.size())
        throw usage(a + " needs a value");
      if (a == "--profile" || a.starts_with("--profile=")) {
        if (profileArgument) throw usage("--profile is given more than once");
        profileArgument =
            profileFolderArgument(a == "--profile" ? args[++i] : a.substr(10), program);
      } else if (a == "--set") {
        const auto& kv = args[++i];
        auto eq = kv.find('=');
        if (eq == std::string::npos)
          throw ConfigError(fmt::format("--set {}: takes key=value", kv));
        const auto key = kv.substr(0, eq);
        checkSetting("--set", key, kv.substr(eq + 1), program);
        if (const auto* setting = findSetting(key); !reads(reader, *setting))
          throw ConfigError(fmt::format("--set: {} is read only by {} ({})", key,
                                        programName(*setting->onlyFor),
                                        helpHint(program, "lists the settings it reads")));
        overrides_[key] = kv.substr(eq + 1);
      } else {
        rest.push_back(a);
      }
    }
    if (profileArgument) profile_ = profileArgument;
    // A file in the folder's place would fail later, and less clearly.
    std::error_code ec;
    if (profile_ && fs::exists(*profile_, ec) && !fs::is_directory(*profile_, ec))
      throw usage(fmt::format("the profile {} is a file, not a folder", profile_->string()));
  }
  args = std::move(rest);
  loadLayers();  // finds the config folder, or says why there is none
  // The data folder too, before anything is written into the other.
  folderPath("data", "XDG_DATA_HOME", ".local/share");
  // The tones, tables and images are read from it all through the run: one not there would
  // leave each of them missing without a word.
  std::error_code ec;
  if (const auto resources = find("resource_dir");
      resources && !resources->empty() && !fs::is_directory(*resources, ec))
    throw ConfigError(fmt::format(
        "resource_dir \"{}\" is not a folder (it holds the tones, tables and images)", *resources));
}

void Config::useProfile(const fs::path& profileDir) {
  {
    std::lock_guard lock(mutex_);
    profile_ = profileDir.empty() ? std::nullopt : std::optional(profileDir);
    overrides_.clear();
  }
  loadLayers();
}

namespace {

// A value of ombrel.conf as such files are commonly written: "…" or '…' holds it as it stands
// (a # too), and a # after a blank starts a comment, so `key = value  # why` is `value`. A #
// inside a word stays, as in a URL's fragment.
std::string confValue(const std::string& text, const std::string& where) {
  if (!text.empty() && (text[0] == '"' || text[0] == '\'')) {
    const auto close = text.find(text[0], 1);
    if (close == std::string::npos)
      throw ConfigError(fmt::format("{}: the quote before {} is never closed", where, text));
    const auto after = trim(text.substr(close + 1));
    if (!after.empty() && after[0] != '#')
      throw ConfigError(fmt::format("{}: \"{}\" follows the quoted value (a comment starts with #)",
                                    where, after));
    return text.substr(1, close - 1);
  }
  for (std::size_t at = text.find('#'); at != std::string::npos; at = text.find('#', at + 1))
    if (at == 0 || std::isspace(static_cast<unsigned char>(text[at - 1])))
      return trim(text.substr(0, at));
  return text;
}

std::string_view fileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "something else";
}

// What ombrel.conf holds; "" when it is not there. Opened without waiting and checked on the
// opened file: a named pipe in its place would hold the start until something wrote to it,
// and a device would pour out bytes; a check before the open could be fooled by a swap.
std::string confText(const fs::path& conf) {
  const int fd = ::open(conf.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return "";
    throw ConfigError(fmt::format("{}: cannot be read ({})", conf.string(),
                                  std::error_code(errno, std::generic_category()).message()));
  }
  struct stat st {};
  std::string text;
  int error = ::fstat(fd, &st) == 0 ? 0 : errno;
  if (!error && S_ISREG(st.st_mode)) {
    char chunk[4096];
    for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
      if (n > 0) {
        text.append(chunk, static_cast<std::size_t>(n));
      } else if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  }
  ::close(fd);
  if (error) throw ConfigError(conf.string() + ": cannot be read to its end");
  if (!S_ISREG(st.st_mode))
    throw ConfigError(fmt::format("{}: {}, not a file", conf.string(), fileKind(st.st_mode)));
  return text;
}

// An editor on another system may start the file with a byte-order mark; it is no part of
// the first key, and invisible in a message that would name it.
constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

void Config::loadLayers() {
  std::map<std::string, std::string, std::less<>> env, file;
  std::string program;
  std::vector<std::string> overridden;  // a wrong value below a --set of its key never counts
  {
    std::lock_guard lock(mutex_);
    program = program_;
    for (const auto& [key, value] : overrides_) overridden.push_back(key);
  }
  const auto checked = [&](const std::string& key) {
    return std::find(overridden.begin(), overridden.end(), key) == overridden.end();
  };
  checkEnvironmentNames(program);
  for (const auto& setting : settingsTable()) {
    const auto name = envName(setting.key);
    if (const char* v = std::getenv(name.c_str())) {
      checkSetting(name, setting.key, v, program, checked(setting.key));
      env[setting.key] = v;
    }
  }
  // Read where it would be, creating nothing: only a command that uses the profile makes it.
  const auto conf = folderPath("config", "XDG_CONFIG_HOME", ".config") / "ombrel.conf";
  std::istringstream in(confText(conf));
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    if (number == 1 && line.starts_with(kUtf8ByteOrderMark))
      line.erase(0, kUtf8ByteOrderMark.size());
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    const auto where = fmt::format("{} line {}", conf.string(), number);
    auto eq = line.find('=');
    if (eq == std::string::npos)
      throw ConfigError(fmt::format("{}: \"{}\" is not key = value", where, line));
    auto key = trim(line.substr(0, eq));
    auto value = confValue(trim(line.substr(eq + 1)), where);
    checkSetting(where, key, value, program, checked(key));
    file[key] = value;
  }
  std::lock_guard lock(mutex_);
  env_ = std::move(env);
  file_ = std::move(file);
}

std::optional<std::string> Config::find(std::string_view key) const {
  const Setting* setting = findSetting(key);
  if (!setting) {
    unknownKeyRead(key);
    return std::nullopt;
  }
  std::lock_guard lock(mutex_);
  for (const auto* layer : {&overrides_, &env_, &file_})
    if (auto it = layer->find(key); it != layer->end()) return it->second;
  return setting->defaultValue;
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

bool Config::getFlag(std::string_view key) const {
  return find(key) == "1";
}

std::array<int, 2> Config::getPorts(std::string_view key) const {
  // Checked against its type when it was read in.
  std::array<int, 2> ports{0, 0};
  auto text = find(key).value_or("");
  auto comma = text.find(',');
  if (comma == std::string::npos) return ports;
  std::from_chars(text.data(), text.data() + comma, ports[0]);
  std::from_chars(text.data() + comma + 1, text.data() + text.size(), ports[1]);
  return ports;
}

void Config::set(std::string key, std::string value) {
  checkSetting("set", key, value, "");
  std::lock_guard lock(mutex_);
  overrides_[std::move(key)] = std::move(value);
}

fs::path Config::folderPath(const char* inProfile, const char* xdgVar,
                            const char* xdgFallback) const {
  std::lock_guard lock(mutex_);
  return profile_ ? *profile_ / inProfile : xdgDir(xdgVar, xdgFallback) / "ombrel";
}

fs::path Config::profilePath() const {
  {
    std::lock_guard lock(mutex_);
    if (profile_) return *profile_;
  }
  return folderPath("data", "XDG_DATA_HOME", ".local/share");
}

fs::path Config::profileFolder(const char* inProfile, const char* xdgVar,
                               const char* xdgFallback) const {
  const fs::path dir = folderPath(inProfile, xdgVar, xdgFallback);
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

fs::path Config::configPath() const {
  return folderPath("config", "XDG_CONFIG_HOME", ".config");
}

fs::path Config::resourceDir() const {
  auto configured = find("resource_dir");
  return configured && !configured->empty() ? fs::path(*configured) : fs::path(OMBREL_RESOURCE_DIR);
}

}  // namespace qn
