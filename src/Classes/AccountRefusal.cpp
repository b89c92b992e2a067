/*
 * Keeps one refusal record (account name, first and last counted check times, check count) in the
 * user defaults, read by stored() and written by store(), so checks made in separate runs add up.
 * Every public method takes refusalMutex around its read and write of that record. refused()
 * starts a record for a new account, counts a further check only after kCheckSpacing, and once the
 * record is confirmed posts the notification once per process, tracked by `announced`. accepted()
 * drops the record only for the same account, while reset() drops it for any account.
 */
#include "Classes/AccountRefusal.h"

#include <any>
#include <mutex>
#include <optional>

#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {

// With kSpan 10 minutes and kChecks 3, checks must be at least 5 minutes apart, so refusals at 0,
// 5 and 10 minutes confirm the refusal.
constexpr auto kCheckSpacing = AccountRefusal::kSpan / (AccountRefusal::kChecks - 1);

// Wall-clock times: the checks of one run must still count in the next.
struct Refusal {
  std::string name;
  double first = 0, lastCounted = 0;  // seconds since 1970
  // The refusal that creates the record is the first check.
  int checks = 1;

  // Needs both the count and the elapsed span: first at 0, later checks counted at 300 s and 600 s
  // give 3 checks over 600 s, so true.
  bool confirmed() const {
    return checks >= AccountRefusal::kChecks &&
           lastCounted - first >= std::chrono::duration<double>(AccountRefusal::kSpan).count();
  }
};

// Serialises the read-modify-write of the stored record and of `announced` across request threads.
std::mutex refusalMutex;
// The account whose confirmed refusal this process has announced.
std::optional<std::string> announced;  // under refusalMutex

double nowSeconds() {
  return std::chrono::duration<double>(Clock::shared().wallNow().time_since_epoch()).count();
}

// No record, or one whose name is absent or not a string, reads as no refusal.
std::optional<Refusal> stored() {
  auto record = UserDefaults::standard().dictionaryForKey(kAccountRefusalKey);
  if (!record) return std::nullopt;
  // An absent key yields a default Value, so a missing field reaches the conversions below rather
  // than failing the lookup.
  auto field = [&](std::string_view key) {
    auto it = record->find(key);
    return it == record->end() ? Value() : it->second;
  };
  auto name = field("name").stringValue();
  if (!name) return std::nullopt;
  return Refusal{*name, field("first").doubleValue(), field("lastCounted").doubleValue(),
                 static_cast<int>(field("checks").int64Value())};
}

void store(const Refusal& r) {
  UserDefaults::standard().setObject(kAccountRefusalKey,
                                     Value(Dictionary{{"name", Value(r.name)},
                                                      {"first", Value(r.first)},
                                                      {"lastCounted", Value(r.lastCounted)},
                                                      {"checks", Value(r.checks)}}));
}

}  // namespace

// The log and the notification come after the lock is released, so observers of the notification
// never run under refusalMutex.
void AccountRefusal::refused(const std::string& name) {
  const double now = nowSeconds();
  const double spacing = std::chrono::duration<double>(kCheckSpacing).count();
  {
    std::lock_guard lock(refusalMutex);
    auto refusal = stored();
    // A clock set back before the first check starts the count again.
    if (!refusal || refusal->name != name || now < refusal->first) {
      // A fresh record with one check; clearing `announced` lets a later confirmation of this
      // account be posted again.
      store(Refusal{name, now, now});
      announced.reset();
      log("The service refused the credentials of account '{}': checking again before anything "
          "is changed",
          name);
      return;
    }
    // Refusals closer than the spacing are folded into the last check: refusals at 0, 2 and 5
    // minutes give checks at 0 and 5 only. A confirmed record stops counting.
    if (!refusal->confirmed() && now - refusal->lastCounted >= spacing) {
      refusal->lastCounted = now;
      ++refusal->checks;
      store(*refusal);
    }
    // Each confirmation of an account is announced at most once per process, until accepted() or
    // reset() clears `announced`.
    if (!refusal->confirmed() || announced == name) return;
    announced = name;
  }
  log("The service has refused the credentials of account '{}' for {} checks", name, kChecks);
  NotificationCenter::defaultCenter().postOnMainThread(std::string(kAccountRefusedNotification),
                                                       std::any(name));
}

// An acceptance of a different account leaves the stored refusal untouched.
void AccountRefusal::accepted(const std::string& name) {
  std::lock_guard lock(refusalMutex);
  auto refusal = stored();
  if (!refusal || refusal->name != name) return;
  log("The service accepts account '{}' again", name);
  UserDefaults::standard().removeObjectForKey(kAccountRefusalKey);
  announced.reset();
}

bool AccountRefusal::confirmed(const std::string& name) {
  std::lock_guard lock(refusalMutex);
  auto refusal = stored();
  return refusal && refusal->name == name && refusal->confirmed();
}

// 0 when nothing is stored or the record is for another account.
int AccountRefusal::checks(const std::string& name) {
  std::lock_guard lock(refusalMutex);
  auto refusal = stored();
  return refusal && refusal->name == name ? refusal->checks : 0;
}

// Clears both the persisted record and this process's announcement, whatever account they name.
void AccountRefusal::reset() {
  std::lock_guard lock(refusalMutex);
  UserDefaults::standard().removeObjectForKey(kAccountRefusalKey);
  announced.reset();
}

}  // namespace qn
