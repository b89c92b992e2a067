#pragma once
// The user's position, asked for once. The desktop has no positioning hardware to rely on:
// the fix comes from the configuration ("location_fix"), and without one the request fails.
// Every request ends, with a fix or a failure, within its time limit.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/RunLoop.h"

namespace qn {

struct LocationFix {
  double latitude = 0, longitude = 0;
  double accuracyMeters = 0;
  // "<+lat,+lon> +/- accm": coordinates and accuracy only, nothing about speed or course.
  std::string description() const;
};

class LocationManager {
 public:
  using OnFix = std::function<void(const LocationFix&)>;
  using OnFail = std::function<void(const std::string& error)>;
  static constexpr std::chrono::seconds kTimeLimit{30};

  virtual ~LocationManager();
  void setDesiredAccuracy(double meters) { desiredAccuracyMeters_ = meters; }
  double desiredAccuracy() const { return desiredAccuracyMeters_; }
  // Exactly one of the callbacks runs, on the main loop, unless stop() comes first.
  void start(OnFix onFix, OnFail onFail);
  void stop();

  // Makes the manager requests use.
  static std::unique_ptr<LocationManager> make();

 protected:
  virtual void beginUpdates() = 0;
  virtual void endUpdates() {}
  // For subclasses: report on the main loop.
  void deliver(const LocationFix& fix);
  void fail(const std::string& error);

 private:
  double desiredAccuracyMeters_ = 3000;
  OnFix onFix_;
  OnFail onFail_;
  // Ends the request on the main loop with the callbacks it had; nothing if stopped first.
  void endLater(std::function<void(OnFix&, OnFail&)> report);
  void finish();
  RunLoop::TimerId timer_ = 0;
  // Reset when updates stop or the manager goes: callbacks already posted then do nothing.
  std::shared_ptr<bool> live_;
};

// Answers the configured fix at once, or fails when none is configured.
class ConfiguredLocationManager : public LocationManager {
 protected:
  void beginUpdates() override;
};

}  // namespace qn
