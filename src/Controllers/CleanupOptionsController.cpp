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
  runParts_.clear();
  part_ = 0;
  slice_.clear();
  nextInSlice_ = 0;
  listedCount_ = expiredCount_ = 0;
  if (run_ == Run::Automatic && !clockIsPlausible()) {
    log("Skipped expiry: the clock is more than a year past the newest message");
  } else if (auto predicate = expiredPredicate()) {
    store::StoreError error;
    listedCount_ = context_.count(store::FetchRequest<QNMessage>(*predicate), &error);
    if (error.code != 0) reportNonFatal("Error during fetch: " + error.text());
    // The index on (favorite, unplayedConversation, timestamp) gives each part's slices
    // oldest first without a sort: the other messages first, then the favourites (and any
    // row without the flag). Read as one, every slice sorted all 90,000 (0.03-0.08 s).
    using store::Predicate;
    if (keepFavorites())
      runParts_ = {*predicate};
    else
      runParts_ = {*predicate && Predicate::eq("favorite", Value(false)),
                   *predicate && Predicate::eq("favorite", Value(true)),
                   *predicate && Predicate::isNil("favorite")};
  }
  deletedConversations_ = false;
  expiring_ = true;
}

void CleanupOptionsController::readNextSlice() {
  // Small enough to read in a few milliseconds, large enough that a run of 90,000 reads it
  // a few hundred times only.
  constexpr std::size_t kSlice = 200;
  slice_.clear();
  nextInSlice_ = 0;
  // The context leaves out what it has deleted, saved or not: each slice starts after the
  // messages the run has taken so far; a part that gives none is done.
  for (; part_ < runParts_.size(); ++part_) {
    store::StoreError error;
    const auto found = context_.fetch(
        store::FetchRequest<QNMessage>(runParts_[part_], {{"timestamp", true}}, kSlice), &error);
    if (error.code != 0) reportNonFatal("Error during fetch: " + error.text());
    for (QNMessage* m : found) slice_.push_back(m->objectID());
    if (!slice_.empty()) return;
  }
}

bool CleanupOptionsController::expireNextMessage() {
  if (!expiring_ || expiredCount_ >= listedCount_) return false;
  QNMessage* message = nullptr;
  // One fresh slice at most: a slice that yields nothing means nothing is left to take.
  for (bool readOne = false; !message;) {
    if (nextInSlice_ == slice_.size()) {
      if (readOne) return false;
      readNextSlice();
      readOne = true;
      if (slice_.empty()) return false;
    }
    auto* found = context_.objectWithID(slice_[nextInSlice_++]);
    if (found && !found->isDeleted()) message = static_cast<QNMessage*>(found);
  }
  Conversation* conversation = message->conversation();
  message->setConversation(nullptr);
  message->setUnplayedConversation(nullptr);
  context_.deleteObject(message);
  // Counted, not loaded: a long conversation would be read whole for each of its messages.
  if (conversation && context_.count(store::FetchRequest<QNMessage>(
                          store::Predicate::eq("conversation", conversation))) == 0) {
    context_.deleteObject(conversation);
    deletedConversations_ = true;
  }
  ++expiredCount_;
  return true;
}

}  // namespace qn
