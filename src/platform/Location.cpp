/*
 * Runs a location request on the main loop. begin arms a time limit and asks the subclass for
 * updates; deliver and fail post results back; endLater takes the callbacks, stops the request and
 * then reports. A shared live_ flag, reset by stop, lets every posted task and the timer check
 * whether their request still stands. make prefers the configured fix to the installed service.
 */
#include "platform/Location.h"

#include <fmt/format.h>

#include <sstream>

#include "platform/Config.h"

namespace qn {

std::string LocationFix::description() const {
  return fmt::format("<{:+.6f},{:+.6f}> +/- {:.2f}m", latitude, longitude, accuracyMeters);
}

LocationManager::~LocationManager() {
  stop();
}

namespace {
LocationManager::Factory& serviceFactory() {
  static LocationManager::Factory factory;
  return factory;
}
}  // namespace

void LocationManager::start(OnFix onFix, OnFail onFail) {
  begin(std::move(onFix), std::move(onFail), false);
}

void LocationManager::startUpdates(OnFix onFix, OnFail onFail) {
  begin(std::move(onFix), std::move(onFail), true);
}

void LocationManager::begin(OnFix onFix, OnFail onFail, bool continuous) {
  stop();
  continuous_ = continuous;
  onFix_ = std::move(onFix);
  onFail_ = std::move(onFail);
  live_ = std::make_shared<bool>(true);
  std::weak_ptr<bool> live = live_;
  // After 30 seconds with no result, the request fails with "timed out", unless stop or a
  // delivered fix cancelled the timer first.
  timer_ = RunLoop::main().postAfter(kTimeLimit, [this, live] {
    if (!live.lock()) return;
    timer_ = 0;
    fail("timed out");
  });
  beginUpdates();
}

void LocationManager::stop() {
  if (!live_) return;
  live_.reset();
  if (timer_) RunLoop::main().cancelTimer(timer_);
  timer_ = 0;
  endUpdates();
}

void LocationManager::deliver(const LocationFix& fix) {
  if (continuous_) {
    std::weak_ptr<bool> live = live_;
    RunLoop::main().post([this, live, fix] {
      if (!live.lock()) return;
      // A position came: the time limit is met.
      if (timer_) RunLoop::main().cancelTimer(timer_);
      timer_ = 0;
      OnFix onFix = onFix_;  // the callback may stop or restart us
      if (onFix) onFix(fix);
    });
    return;
  }
  // A single request ends with its first fix, the same way a failure ends it.
  endLater([fix](OnFix& onFix, OnFail&) {
    if (onFix) onFix(fix);
  });
}

void LocationManager::fail(const std::string& error) {
  endLater([error](OnFix&, OnFail& onFail) {
    if (onFail) onFail(error);
  });
}

void LocationManager::endLater(std::function<void(OnFix&, OnFail&)> report) {
  std::weak_ptr<bool> live = live_;
  RunLoop::main().post([this, live, report = std::move(report)] {
    if (!live.lock()) return;
    // The callbacks are moved out and the request finished before reporting, so a callback that
    // starts a new request is not undone by finish.
    OnFix onFix = std::move(onFix_);
    OnFail onFail = std::move(onFail_);
    finish();
    report(onFix, onFail);
  });
}

void LocationManager::finish() {
  stop();
  onFix_ = nullptr;
  onFail_ = nullptr;
}

std::unique_ptr<LocationManager> LocationManager::make() {
  // A service factory that returns null falls back to the configured manager, which then fails
  // with "no location service".
  if (Config::shared().get("location_fix").empty() && serviceFactory())
    if (auto service = serviceFactory()()) return service;
  return std::make_unique<ConfiguredLocationManager>();
}

void LocationManager::setService(Factory factory) {
  serviceFactory() = std::move(factory);
}

void ConfiguredLocationManager::beginUpdates() {
  const std::string configured = Config::shared().get("location_fix");
  if (configured.empty()) {
    fail("no location service");
    return;
  }
  std::istringstream in(configured);
  LocationFix fix;
  char comma = 0;
  // For example, "91,0" fails because the latitude is out of range, and "48.1;11.5" fails on the
  // separator.
  if (!(in >> fix.latitude >> comma >> fix.longitude) || comma != ',' || fix.latitude < -90 ||
      fix.latitude > 90 || fix.longitude < -180 || fix.longitude > 180) {
    fail("no position configured");
    return;
  }
  // Accuracy is optional: "48.1,11.5" gives 1000 m, and "48.1,11.5,20" gives 20 m.
  if (!(in >> comma >> fix.accuracyMeters) || comma != ',') fix.accuracyMeters = 1000;
  deliver(fix);
}

}  // namespace qn
