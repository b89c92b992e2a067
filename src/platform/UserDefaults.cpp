/*
 * Keeps the defaults as one Dictionary in memory, read lazily from an XML property list by the
 * first call that needs it, and rewrites the whole file after every change. A shared mutex lets
 * getters read side by side, while load, update and synchronize take it alone. Each getter copies
 * its answer out before the lock drops. The typed getters all go through objectForKey and convert
 * with Value's lenient rules, so a missing key and a mistyped one give the same empty answer.
 */
#include "platform/UserDefaults.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <utility>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace qn {

namespace {
constexpr std::string_view kSetAsideSuffix = ".unreadable";
}  // namespace

UserDefaults& UserDefaults::standard() {
  // Never destroyed: workers (the rating prompt's decision, the message poll) may still write
  // while the process exits, and a destroyed map and path would send those writes into freed
  // memory and a file named after it.
  static auto* defaults = new UserDefaults();
  return *defaults;
}

// The file is read and parsed before the lock is taken, so readers are not held up by the disk;
// only the swap of the new state happens under the lock. A missing file gives empty defaults but
// still records the path, so the first change creates the file.
void UserDefaults::load(std::optional<std::filesystem::path> file) {
  auto path = file ? *file : Config::shared().configDir() / "defaults.plist";
  Dictionary values;
  std::optional<std::filesystem::path> setAside;
  std::ifstream in(path, std::ios::binary);
  if (in) {
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parsePropertyList(text.str());
    // An empty file counts as empty defaults and stays in place; only text that does not parse to
    // a dictionary, a top-level array for example, is set aside.
    if (parsed && parsed->dictionary()) {
      values = *parsed->dictionary();
    } else if (!text.str().empty()) {
      // Keep the unreadable file for inspection rather than overwrite it silently.
      const std::filesystem::path aside = path.string() + std::string(kSetAsideSuffix);
      std::error_code ec;
      // When the rename fails, the file stays where it is and setAside stays empty, so the next
      // write replaces it.
      std::filesystem::rename(path, aside, ec);
      if (!ec) setAside = aside;
      log("User defaults file {} is unreadable; starting with empty defaults{}", path.string(),
          ec ? "" : ", the file set aside as " + aside.string());
    }
  }
  std::unique_lock lock(mutex_);
  values_ = std::move(values);
  file_ = path;
  setAside_ = std::move(setAside);
  loaded_ = true;
}

std::filesystem::path UserDefaults::setAsideFile() const {
  ensureLoaded();
  std::shared_lock lock(mutex_);
  return file_.string() + std::string(kSetAsideSuffix);
}

std::optional<std::filesystem::path> UserDefaults::takeSetAside() {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  return std::exchange(setAside_, std::nullopt);
}

// Lets the const getters load on first use; load itself is non-const because it replaces the whole
// state.
void UserDefaults::ensureLoaded() const {
  if (!loaded_) const_cast<UserDefaults*>(this)->load();
}

std::optional<Value> UserDefaults::objectForKey(std::string_view key) const {
  ensureLoaded();
  std::shared_lock lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->stringValue() : std::nullopt;
}

std::int64_t UserDefaults::integerForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->int64Value() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->doubleValue() : 0.0;
}

bool UserDefaults::boolForKey(std::string_view key) const {
  auto v = objectForKey(key);
  return v ? v->boolValue() : false;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (!v || !v->array()) return std::nullopt;
  return *v->array();
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(
    std::string_view key) const {
  auto a = arrayForKey(key);
  if (!a) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& item : *a) {
    // A single non-string item, as in ["a", 2], makes the whole answer nothing rather than a
    // shorter list.
    if (!item.string()) return std::nullopt;  // like the platform: only all-string arrays
    out.push_back(*item.string());
  }
  return out;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (!v || !v->dictionary()) return std::nullopt;
  return *v->dictionary();
}

std::optional<Bytes> UserDefaults::dataForKey(std::string_view key) const {
  auto v = objectForKey(key);
  if (!v || !v->data()) return std::nullopt;
  return *v->data();
}

void UserDefaults::setObject(std::string_view key, Value value) {
  update([&](Dictionary& d) { d.insert_or_assign(std::string(key), std::move(value)); });
}

void UserDefaults::removeObjectForKey(std::string_view key) {
  update([&](Dictionary& d) {
    if (auto it = d.find(key); it != d.end()) d.erase(it);
  });
}

// The change runs while the exclusive lock is held, so it must not call back into this object. A
// failed write is only logged, and the in-memory change stays.
void UserDefaults::update(const std::function<void(Dictionary&)>& change) {
  ensureLoaded();
  std::unique_lock lock(mutex_);
  change(values_);
  writeLocked();
}

// Unlike the other members it does not load first: before any load file_ is empty, and this
// returns false.
bool UserDefaults::synchronize() {
  std::unique_lock lock(mutex_);
  return writeLocked();
}

bool UserDefaults::writeLocked() {
  if (file_.empty()) return false;
  bool ok = writeFileAtomically(file_.string(), propertyListXML(Value(values_)));
  if (!ok) log("Could not write the user defaults to {}", file_.string());
  return ok;
}

std::filesystem::path UserDefaults::file() const {
  std::shared_lock lock(mutex_);
  return file_;
}

}  // namespace qn
