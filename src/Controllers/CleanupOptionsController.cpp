#include "Controllers/CleanupOptionsController.h"

#include <algorithm>
#include <chrono>

#include "Classes/Conversation.h"
#include "Classes/QNMessage.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace qn {

namespace {
constexpr int kDaysByIndex[] = {0, 1, 2, 3, 5, 7, 14, 30, 60, 90, 180, 99999};
constexpr std::int64_t kNeverIndex = 11;
}  // namespace

int CleanupOptionsController::daysForIndex(std::int64_t index) {
  return kDaysByIndex[std::clamp<std::int64_t>(index, 0, kNeverIndex)];
}

std::int64_t CleanupOptionsController::expireEndTimeNumber() {
  const auto days = daysForIndex(UserDefaults::standard().integerForKey(kCleanupExpireDaysKey));
  const auto end = Clock::shared().wallNow() - std::chrono::hours(24) * days;
  return std::chrono::duration_cast<std::chrono::milliseconds>(end.time_since_epoch()).count();
}

bool CleanupOptionsController::keepFavorites() {
  return UserDefaults::standard().boolForKey(kCleanupKeepFavoritesKey);
}

std::optional<store::Predicate> CleanupOptionsController::expiredPredicate() {
  if (std::clamp<std::int64_t>(UserDefaults::standard().integerForKey(kCleanupExpireDaysKey), 0,
                               kNeverIndex) == kNeverIndex)
    return std::nullopt;
  using store::Predicate;
  auto predicate =
      Predicate::lt("timestamp", Value(static_cast<long long>(expireEndTimeNumber()))) &&
      Predicate::isNil("unplayedConversation");
  if (keepFavorites()) predicate = predicate && Predicate::eq("favorite", Value(false));
  return predicate;
}

std::vector<QNMessage*> CleanupOptionsController::fetchExpiredMessages() {
  auto predicate = expiredPredicate();
  if (!predicate) return {};
  store::StoreError error;
  auto found = context_.fetch(store::FetchRequest<QNMessage>(*predicate), &error);
  if (error.code != 0) reportNonFatal("Error during fetch: " + error.text());
  return found;
}

std::size_t CleanupOptionsController::countExpiredMessages() {
  auto predicate = expiredPredicate();
  if (!predicate) return 0;
  store::StoreError error;
  const auto count = context_.count(store::FetchRequest<QNMessage>(*predicate), &error);
  if (error.code != 0) reportNonFatal("Error during fetch: " + error.text());
  return count;
}

bool CleanupOptionsController::clockIsPlausible() {
  store::FetchRequest<QNMessage> newest({}, {{"timestamp", false}}, 1);
  const auto found = context_.fetch(newest);
  if (found.empty() || !found.front()->timestamp()) return true;
  const auto newestAt =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(*found.front()->timestamp()));
  return Clock::shared().wallNow() - newestAt <= kClockAheadBound;
}

void CleanupOptionsController::startExpiring() {
  messagesToDelete_.clear();
  if (run_ == Run::Automatic && !clockIsPlausible())
    log("Skipped expiry: the clock is more than a year past the newest message");
  else
    for (QNMessage* m : fetchExpiredMessages()) messagesToDelete_.push_back(m->objectID());
  nextToExpire_ = 0;
  deletedConversations_ = false;
  expiring_ = true;
}

bool CleanupOptionsController::expireNextMessage() {
  if (!expiring_) return false;
  QNMessage* message = nullptr;
  while (!message && nextToExpire_ < messagesToDelete_.size()) {
    auto* found = context_.objectWithID(messagesToDelete_[nextToExpire_++]);
    if (found && !found->isDeleted()) message = static_cast<QNMessage*>(found);
  }
  if (!message) return false;
  Conversation* conversation = message->conversation();
  message->setConversation(nullptr);
  message->setUnplayedConversation(nullptr);
  context_.deleteObject(message);
  if (conversation && conversation->messages().empty()) {
    context_.deleteObject(conversation);
    deletedConversations_ = true;
  }
  return true;
}

}  // namespace qn
