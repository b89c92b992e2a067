#pragma once
// The user defaults: typed values by key, kept in an XML property list (defaults.plist in the
// config folder) written atomically with mode 0600 on every change. Safe from any thread.
// Getters follow the platform's absent-key answers: nothing, 0, 0.0 or NO.
#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Value.h"

namespace qn {

class UserDefaults {
 public:
  static UserDefaults& standard();
  // Rereads from `file` (the profile's defaults.plist unless given): start-up and tests. A
  // file that is not a property list is set aside as setAsideFile(), and the defaults start
  // empty.
  void load(std::optional<std::filesystem::path> file = {});
  // Where a damaged file goes: "<file>.unreadable" beside it.
  std::filesystem::path setAsideFile() const;
  // The file the last load set aside, once: whoever tells the user takes it, so it is said on
  // the run that set it aside and not again.
  std::optional<std::filesystem::path> takeSetAside();

  std::optional<Value> objectForKey(std::string_view key) const;
  std::optional<std::string> stringForKey(std::string_view key) const;  // numbers as decimal
  std::int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::optional<Array> arrayForKey(std::string_view key) const;
  std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
  std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
  std::optional<Bytes> dataForKey(std::string_view key) const;

  void setObject(std::string_view key, Value value);
  void setString(std::string_view key, std::string value) {
    setObject(key, Value(std::move(value)));
  }
  void setInteger(std::string_view key, std::int64_t value) {
    setObject(key, Value(static_cast<long long>(value)));
  }
  void setBool(std::string_view key, bool value) { setObject(key, Value(value)); }
  void setDouble(std::string_view key, double value) { setObject(key, Value(value)); }
  void removeObjectForKey(std::string_view key);

  // Several changes written as one: readers see all or none, and the file is written once.
  void update(const std::function<void(Dictionary&)>& change);
  // Writes the file now; false when it could not be written.
  bool synchronize();
  std::filesystem::path file() const;

 private:
  bool writeLocked();
  void ensureLoaded() const;
  mutable std::shared_mutex mutex_;
  Dictionary values_;
  std::filesystem::path file_;
  std::optional<std::filesystem::path> setAside_;
  std::atomic<bool> loaded_{false};
};

}  // namespace qn
