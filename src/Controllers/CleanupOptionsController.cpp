#include "Controllers/CleanupOptionsController.h"

#include <algorithm>
#include <chrono>

#include "Classes/Conversation.h"
#include "Classes/QNMessage.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Clock.h"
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

std::vector<QNMessage*> CleanupOptionsController::fetchExpiredMessages() {
  if (std::clamp<std::int64_t>(UserDefaults::standard().integerForKey(kCleanupExpireDaysKey), 0,
                               kNeverIndex) == kNeverIndex)
    return {};
  using store::Predicate;
  auto predicate =
      Predicate::lt("timestamp", Value(static_cast<long long>(expireEndTimeNumber()))) &&
      Predicate::isNil("unplayedConversation");
  if (keepFavorites()) predicate = predicate && Predicate::eq("favorite", Value(false));
  store::StoreError error;
  auto found = context_.fetch(store::FetchRequest<QNMessage>(predicate), &error);
  if (error.code != 0) reportNonFatal("Error during fetch: " + error.text());
  return found;
}

void CleanupOptionsController::startExpiring() {
  messagesToDelete_ = fetchExpiredMessages();
  nextToExpire_ = 0;
  expiring_ = true;
}

bool CleanupOptionsController::expireNextMessage() {
  if (!expiring_ || nextToExpire_ >= messagesToDelete_.size()) return false;
  QNMessage* message = messagesToDelete_[nextToExpire_++];
  Conversation* conversation = message->conversation();
  message->setConversation(nullptr);
  message->setUnplayedConversation(nullptr);
  context_.deleteObject(message);
  if (conversation && conversation->messages().empty()) context_.deleteObject(conversation);
  return true;
}

}  // namespace qn
