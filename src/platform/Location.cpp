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

void LocationManager::start(OnFix onFix, OnFail onFail) {
  stop();
  onFix_ = std::move(onFix);
  onFail_ = std::move(onFail);
  live_ = std::make_shared<bool>(true);
  std::weak_ptr<bool> live = live_;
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
  return std::make_unique<ConfiguredLocationManager>();
}

void ConfiguredLocationManager::beginUpdates() {
  std::istringstream in(Config::shared().get("location_fix"));
  LocationFix fix;
  char comma = 0;
  if (!(in >> fix.latitude >> comma >> fix.longitude) || comma != ',' || fix.latitude < -90 ||
      fix.latitude > 90 || fix.longitude < -180 || fix.longitude > 180) {
    fail("no position configured");
    return;
  }
  if (!(in >> comma >> fix.accuracyMeters) || comma != ',') fix.accuracyMeters = 1000;
  deliver(fix);
}

}  // namespace qn
