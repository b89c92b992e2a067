#pragma once
// Where the user is, as a location fix reports it, and the one-line text form the service
// parses ("X-Location"): "<+LAT,+LON> +/- ACCm (speed S mps / course C) @ TIME".
#include <optional>
#include <string>

#include "platform/Value.h"

namespace qn {

struct Location {
  double latitude = 0, longitude = 0;
  double horizontalAccuracy = 0;  // metres
  double speed = -1;              // metres per second; negative: unknown
  double course = -1;             // degrees from north; negative: unknown
  Date timestamp;

  // "<+52.37000000,+4.89000000> +/- 65.00m (speed -1.00 mps / course -1.00) @ 2024-05-01
  // 12:00:00 +0000" (UTC).
  std::string description() const;
};

}  // namespace qn
