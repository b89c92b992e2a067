/*
 * Formats a location fix as one text line for the service, with the time in UTC.
 */
#include "Classes/Location.h"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>

namespace qn {

std::string Location::description() const {
  // Cut to whole seconds, so %S prints no fraction.
  auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(timestamp.sysTime());
  return fmt::format(
      "<{:+.8f},{:+.8f}> +/- {:.2f}m (speed {:.2f} mps / course {:.2f}) @ {:%Y-%m-%d %H:%M:%S} "
      "+0000",
      latitude, longitude, horizontalAccuracy, speed, course, seconds);
}

}  // namespace qn
