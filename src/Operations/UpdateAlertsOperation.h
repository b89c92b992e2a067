#pragma once
// Sends the user's alert-tone choices to the server: the default tone and the tone per
// friend. Queued on the network queue by the alert tones screen.
#include <cstdint>
#include <map>
#include <string>

#include "Operations/BaseNetworkOperation.h"

namespace qn {

class UpdateAlertsOperation : public BaseNetworkOperation {
 public:
  UpdateAlertsOperation(std::int32_t defaultAlertIndex, std::map<std::string, int> userToSoundMap)
      : defaultAlertIndex_(defaultAlertIndex), userToSoundMap_(std::move(userToSoundMap)) {}
  void setDefaultAlertIndex(std::int32_t index) { defaultAlertIndex_ = index; }
  void setUserToSoundMap(std::map<std::string, int> map) { userToSoundMap_ = std::move(map); }
  std::string description() const override { return "UpdateAlertsOperation"; }

  // "sid_=toneN.caf" for a default above 0, then "&sid_<user>=toneN.caf" for each friend
  // whose tone is not 0. A body without a default begins with "&", as the server expects.
  static std::string buildBody(std::int32_t defaultAlertIndex,
                               const std::map<std::string, int>& userToSoundMap);

 protected:
  void run() override;

 private:
  std::int32_t defaultAlertIndex_;
  std::map<std::string, int> userToSoundMap_;
};

}  // namespace qn
