#pragma once
// The remote settings: a property list on the asset host, fetched at most once a day and kept
// in the user defaults, where the banner-ads decision reads it.
#include <string>
#include <string_view>

#include "Operations/BaseNetworkOperation.h"

namespace qn {

class GetSettingsOperation : public BaseNetworkOperation {
 public:
  // Queues a fetch on the network queue unless the last successful one was at most a day
  // ago. Called at launch and on entering the background while online.
  static void checkForNewSettings();
  std::string description() const override { return "GetSettingsOperation"; }

  static constexpr Duration kFetchInterval = std::chrono::hours(24);

 protected:
  void run() override;
};

}  // namespace qn
