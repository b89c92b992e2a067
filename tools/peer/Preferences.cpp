/*
 * Holds each user's last sent settings and alert fields in two maps keyed by user ID, plus one
 * remote-settings property list shared by all users, all under one mutex. A set call replaces a
 * user's earlier fields wholesale. A getter returns a copy, or nothing for a user who never sent
 * any.
 */
#include "Preferences.h"

namespace qn::peer {

namespace {
// The ads decision's keys with a modest default: no ads in the first week.
constexpr const char* kDefaultRemoteSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
  <key>ads.default</key>
  <dict>
    <key>primary</key><integer>0</integer>
    <key>daysAfterInvite</key><real>7</real>
    <key>daysAfterInstall</key><real>7</real>
    <key>delayLong</key><integer>60</integer>
    <key>delayShort</key><integer>20</integer>
  </dict>
</dict>
</plist>
)";

// Returns a copy, so the caller holds nothing into the map after the lock is released.
std::optional<FormFields> find(const std::map<std::string, FormFields>& map,
                               const std::string& userID) {
  auto it = map.find(userID);
  if (it == map.end()) return std::nullopt;
  return it->second;
}
}  // namespace

// Starts from the built-in list, so the asset host has something to serve before a test sets its
// own.
Preferences::Preferences() : remoteSettings_(kDefaultRemoteSettings) {}

void Preferences::setSettings(const std::string& userID, FormFields fields) {
  std::lock_guard lock(mutex_);
  settings_[userID] = std::move(fields);
}

std::optional<FormFields> Preferences::settingsFor(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  return find(settings_, userID);
}

void Preferences::setAlerts(const std::string& userID, FormFields fields) {
  std::lock_guard lock(mutex_);
  alerts_[userID] = std::move(fields);
}

std::optional<FormFields> Preferences::alertsFor(const std::string& userID) const {
  std::lock_guard lock(mutex_);
  return find(alerts_, userID);
}

std::string Preferences::remoteSettings() const {
  std::lock_guard lock(mutex_);
  return remoteSettings_;
}

// Stored as given, without parsing; the next remoteSettings() call returns exactly this text.
void Preferences::setRemoteSettings(std::string plistXml) {
  std::lock_guard lock(mutex_);
  remoteSettings_ = std::move(plistXml);
}

}  // namespace qn::peer
