#pragma once
// The expirer of old messages: deletes messages by age, never one still waiting to be
// played and, when the user wishes, no favourite. This is the part the application runs
// without a screen when it leaves the foreground or ends; the cleanup screen drives the same
// steps.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/store/ObjectContext.h"

namespace qn {

class QNMessage;

class CleanupOptionsController {
 public:
  // Automatic runs happen unattended at exit; on-demand runs follow the user's button.
  enum class Run { Automatic, OnDemand };
  // An automatic run does nothing while the clock reads more than this past the newest
  // stored message: a clock set years ahead would otherwise make every message look old.
  static constexpr auto kClockAheadBound = std::chrono::hours(24 * 366);

  // Without a screen, on `context` (used on its own thread only).
  explicit CleanupOptionsController(store::ObjectContext& context, Run run = Run::Automatic)
      : context_(context), run_(run) {}

  // The age limit for the stored index (0 to 11; 11 never expires anything), in days.
  static int daysForIndex(std::int64_t index);
  // Now minus the chosen age, in milliseconds since 1970.
  static std::int64_t expireEndTimeNumber();
  static bool keepFavorites();
  std::vector<QNMessage*> fetchExpiredMessages();
  // How many fetchExpiredMessages would list, counted by the store in one query without
  // loading them: what the screen's button shows, at once even among 100,000 messages.
  std::size_t countExpiredMessages();

  // Fixes the age limit for the run and counts the messages it finds expired. They are read
  // a slice at a time as the run goes, oldest first: listing 90,000 of them at once would
  // hold the caller (the main thread) for seconds.
  void startExpiring();
  // Deletes the next expired message (and its conversation when that is left empty); false
  // when none is left or the run has deleted as many as it counted.
  bool expireNextMessage();
  bool isExpiring() const { return expiring_; }
  // Ends the run; what was deleted stays deleted (the caller saves).
  void stopExpiring() { expiring_ = false; }
  std::size_t listedCount() const { return listedCount_; }
  std::size_t expiredCount() const { return expiredCount_; }
  // True once the run deleted a conversation left empty.
  bool deletedConversations() const { return deletedConversations_; }
  // False when the clock reads implausibly far past the newest stored message.
  bool clockIsPlausible();

 private:
  // The filter of expired messages; none while the age limit is "never".
  static std::optional<store::Predicate> expiredPredicate();
  // The next slice of the run's expired messages, oldest first within each part of the run,
  // as IDs; empty when none is left.
  void readNextSlice();

  store::ObjectContext& context_;
  Run run_;
  // The run's filter in the parts read in turn, its age limit fixed when the run started.
  std::vector<store::Predicate> runParts_;
  std::size_t part_ = 0;
  // IDs, not objects: a message deleted meanwhile (redacted, or deleted from the message
  // list between two steps of an on-demand run) is skipped.
  std::vector<store::ObjectID> slice_;
  std::size_t nextInSlice_ = 0;
  std::size_t listedCount_ = 0;
  std::size_t expiredCount_ = 0;
  bool expiring_ = false;
  bool deletedConversations_ = false;
};

}  // namespace qn
