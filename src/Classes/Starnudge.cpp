/*
 * Decides on each launch whether to ask for a rating and handles the answer, keeping all its state
 * in the user defaults under the kStarnudge keys. appLaunched runs decide on the background queue;
 * decide updates the counters and, when the prompt is due and the network is reachable, moves to
 * the main thread for showPrompt, whose alert callback passes the chosen button to
 * clickedButtonAtIndex.
 */
#include "Classes/Starnudge.h"

#include <fmt/format.h>

#include "Classes/Bundle.h"
#include "platform/Alerts.h"
#include "platform/Analytics.h"
#include "platform/Application.h"
#include "platform/BackgroundQueue.h"
#include "platform/Clock.h"
#include "platform/Config.h"
#include "platform/Reachability.h"
#include "platform/RunLoop.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr const char* kCurrentVersion = "kStarnudgeCurrentVersion";
constexpr const char* kLaunchDate = "kStarnudgeLaunchDate";
constexpr const char* kLaunchCount = "kStarnudgeLaunchCount";
constexpr const char* kRated = "kStarnudgeRatedCurrentVersion";
constexpr const char* kDeclined = "kStarnudgeDeclinedToRate";
constexpr std::string_view kRatingURLKey = "rating_url";
constexpr long long kLaunchesBeforePrompt = 10;
// 13 days of 86,400 seconds each.
constexpr double kSecondsBeforePrompt = 1'123'200;  // 13 days

double nowSeconds() {
  return std::chrono::duration<double>(Clock::shared().wallNow().time_since_epoch()).count();
}
}  // namespace

void Starnudge::appLaunched() {
  auto nudge = std::make_shared<Starnudge>();
  backgroundQueue().addOperation([nudge] { nudge->decide(); });
}

bool Starnudge::isDue(long long launchCountBefore, double secondsSinceLaunchDate, bool declined,
                      bool rated) {
  return launchCountBefore >= kLaunchesBeforePrompt &&
         secondsSinceLaunchDate > kSecondsBeforePrompt && !declined && !rated;
}

void Starnudge::decide() {
  auto& defaults = UserDefaults::standard();
  if (!defaults.objectForKey(kCurrentVersion))
    defaults.setString(kCurrentVersion, std::string(bundleVersion()));
  double now = nowSeconds();
  double launchDate = defaults.doubleForKey(kLaunchDate);
  // A zero launch date means none is recorded yet, so the first launch starts the clock.
  if (launchDate == 0) {
    launchDate = now;
    defaults.setDouble(kLaunchDate, launchDate);
  }
  // The count read is the one before this launch: on the eleventh launch isDue sees 10, which
  // meets kLaunchesBeforePrompt.
  long long count = defaults.integerForKey(kLaunchCount);
  defaults.setInteger(kLaunchCount, count + 1);
  bool due =
      isDue(count, now - launchDate, defaults.boolForKey(kDeclined), defaults.boolForKey(kRated));
  if (due && connectedToNetwork()) {
    // The alert's callback keeps this instance alive until the user answers.
    runOnMainThread([self = shared_from_this()] { self->showPrompt(); });
  }
  defaults.synchronize();
}

// The reachability reading alone: asking a public web page would tell a third party of every
// due launch and adds nothing the route status does not say.
bool Starnudge::connectedToNetwork() {
  return Reachability::shared().currentStatus() == Reachability::Status::Reachable;
}

void Starnudge::showPrompt() {
  Analytics::shared().event("rating", "alert");
  Alert alert;
  alert.title = fmt::format("Please Rate {}", kProductName);
  alert.message = fmt::format(
      "Do you enjoy using {}?\nIf so, would you mind taking a minute to rate it?\n\nIt won't take "
      "long, and it'll help us get new users on board!",
      kProductName);
  // No application store sells this client: "Rate" goes to the page a deployment configures
  // and is left out where none is.
  const bool canRate = !Config::shared().get(kRatingURLKey).empty();
  alert.buttons = {"No, Thanks"};
  if (canRate) alert.buttons.push_back(fmt::format("Rate {}", kProductName));
  alert.buttons.push_back("Remind me later");
  alert.cancelButtonIndex = 0;
  AlertPresenter::shared().show(alert, [self = shared_from_this(), canRate](int index) {
    // Without a rating page the buttons are only "No, Thanks" and "Remind me later", so index 1
    // means later and is mapped to 2; with one, the indices match the cases as they are.
    self->clickedButtonAtIndex(!canRate && index == 1 ? 2 : index);
  });
}

void Starnudge::clickedButtonAtIndex(int index) {
  auto& defaults = UserDefaults::standard();
  const char* label = nullptr;
  switch (index) {
    case 0:
      defaults.setBool(kDeclined, true);
      label = "no";
      break;
    case 1:
      // From the alert, index 1 only arrives when a rating page is configured.
      Application::shared().openURL(Config::shared().get(kRatingURLKey));
      defaults.setBool(kRated, true);
      label = "yes";
      break;
    case 2:
      // Restarts the 13-day wait from now but keeps the launch count, so the first launch after
      // the wait can ask again.
      defaults.setDouble(kLaunchDate, nowSeconds());
      label = "later";
      break;
    // Any other index records no answer but the defaults are still saved.
    default:
      break;
  }
  if (label) Analytics::shared().event("rating", "answer", std::string(label));
  defaults.synchronize();
}

}  // namespace qn
