#include "platform/ConfigDefaults.h"

namespace qn {

const std::map<std::string, std::string, std::less<>>& builtInConfig() {
  static const std::map<std::string, std::string, std::less<>> defaults = {
      // Analytics: events are written locally, as JSON lines, under the data folder.
      {"analytics_tracking_id", "OMB-LOCAL-1"},
      {"analytics_sample_rate", "100"},
      // Named in the alert shown when the store cannot be written.
      {"support_email", "support@ombrel.example"},
  };
  return defaults;
}

}  // namespace qn
