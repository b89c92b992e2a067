/*
 * Fetches the remote settings, a property list on the asset host, and stores it with its fetch
 * time in the user defaults. checkForNewSettings reads that stored time to decide whether a fetch
 * is queued on the network queue, and run performs the fetch and writes both values together.
 */
#include "Operations/GetSettingsOperation.h"

#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "platform/Clock.h"
#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "platform/http/HttpClient.h"
#include "platform/http/Origin.h"

namespace qn {

namespace {
constexpr auto kTimeout = std::chrono::seconds(15);
constexpr std::size_t kMaxSettingsBytes = 1 << 20;

Date now() {
  return Date::fromSysTime(Clock::shared().wallNow());
}
}  // namespace

void GetSettingsOperation::checkForNewSettings() {
  auto last = UserDefaults::standard().objectForKey(kLastUpdateSettingsKey);
  const Date* fetched = last ? last->date() : nullptr;
  // Age in seconds since the last stored fetch; -1 when no date is stored, though that case
  // already fails the check below through `fetched`.
  const double age = fetched ? now().secondsSince1970 - fetched->secondsSince1970 : -1;
  // A date in the future (the clock was set back) counts as stale, or it would hold the
  // settings until the clock caught up.
  const double day = std::chrono::duration<double>(kFetchInterval).count();
  // Example: a fetch 10 hours ago gives age 36000, within the 86400 s day, so nothing is queued;
  // 25 hours ago queues a new fetch.
  if (fetched && age >= 0 && age <= day) return;
  networkOpQueue().addOperation(std::make_shared<GetSettingsOperation>());
}

void GetSettingsOperation::run() {
  auto url = http::resolveUrl(Config::shared().get("asset_base"), "settings/iphone1.xml");
  if (!url) return;
  http::HttpRequest request;
  request.url = *url;
  request.idleTimeout = kTimeout;
  request.useCookies = false;
  request.maxReplyBytes = kMaxSettingsBytes;
  http::HttpResult result = http::perform(std::move(request));
  // Any failure keeps the old settings and date, so the next check queues the fetch again.
  if (!result.ok() || result.status != 200 || result.body.empty()) return;

  auto settings = parsePropertyList(result.body, kMaxSettingsBytes);
  if (!settings || !settings->dictionary()) {
    log("Could not fetch XML: {}",
        settings ? "the root is not a dictionary" : "not a readable property list");
    return;
  }
  // Settings and date are written in one update, so a date is stored only with the settings it
  // belongs to.
  UserDefaults::standard().update([&](Dictionary& values) {
    values[std::string(kRemoteSettingsKey)] = std::move(*settings);
    values[std::string(kLastUpdateSettingsKey)] = Value(now());
  });
  log("Updated remote settings");
}

}  // namespace qn
