#pragma once
// The user's position: asked for once (start), or followed until stopped (startUpdates). It
// comes from the desktop's location service, installed by the app (setService), unless the
// configuration sets a fix ("location_fix"), which then answers every request: for tests and
// for machines without a location service. With neither, or when the service is denied or
// absent, the request fails. The first fix or a failure comes within the time limit.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "platform/RunLoop.h"

namespace qn {

struct LocationFix {
  double latitude = 0, longitude = 0;
  double accuracyMeters = 0;          // horizontal
  double verticalAccuracyMeters = 0;  // 0 when the source gives no altitude
  // "<+lat,+lon> +/- accm": coordinates and accuracy only, nothing about speed or course.
  std::string description() const;
};

class LocationManager {
 public:
  using OnFix = std::function<void(const LocationFix&)>;
  using OnFail = std::function<void(const std::string& error)>;
  using Factory = std::function<std::unique_ptr<LocationManager>()>;
  static constexpr std::chrono::seconds kTimeLimit{30};

  virtual ~LocationManager();
  void setDesiredAccuracy(double meters) { desiredAccuracyMeters_ = meters; }
  double desiredAccuracy() const { return desiredAccuracyMeters_; }
  // Exactly one of the callbacks runs, on the main loop, unless stop() comes first.
  void start(OnFix onFix, OnFail onFail);
  // `onFix` runs on the main loop for each new position until stop() or a failure; a failure
  // runs `onFail` once and ends the updates.
  void startUpdates(OnFix onFix, OnFail onFail);
  void stop();

  // Makes the manager requests use: the configured fix when there is one, else the installed
  // service, else one that fails.
  static std::unique_ptr<LocationManager> make();
  // Installs the desktop's location service (none: no service).
  static void setService(Factory factory);

 protected:
  virtual void beginUpdates() = 0;
  virtual void endUpdates() {}
  // For subclasses: report on the main loop. A failure ends the request.
  void deliver(const LocationFix& fix);
  void fail(const std::string& error);

 private:
  double desiredAccuracyMeters_ = 3000;
  OnFix onFix_;
  OnFail onFail_;
  void begin(OnFix onFix, OnFail onFail, bool continuous);
  // Ends the request on the main loop with the callbacks it had; nothing if stopped first.
  void endLater(std::function<void(OnFix&, OnFail&)> report);
  void finish();
  bool continuous_ = false;
  RunLoop::TimerId timer_ = 0;
  // Reset when updates stop or the manager goes: callbacks already posted then do nothing.
  std::shared_ptr<bool> live_;
};

// Answers the configured fix at once, or fails when none is configured (nor a service).
class ConfiguredLocationManager : public LocationManager {
 protected:
  void beginUpdates() override;
};

}  // namespace qn
