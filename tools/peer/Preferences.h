#pragma once
// The users' server-side preferences and alert tones as they last sent them, and the remote
// settings property list the asset host serves.
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "FormBody.h"

namespace qn::peer {

class Preferences {
 public:
  Preferences();
  void setSettings(const std::string& userID, FormFields fields);
  std::optional<FormFields> settingsFor(const std::string& userID) const;
  void setAlerts(const std::string& userID, FormFields fields);
  std::optional<FormFields> alertsFor(const std::string& userID) const;

  std::string remoteSettings() const;
  void setRemoteSettings(std::string plistXml);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, FormFields> settings_, alerts_;
  std::string remoteSettings_;
};

}  // namespace qn::peer
