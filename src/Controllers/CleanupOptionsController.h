#pragma once
// The expirer of old messages: deletes messages by age, never one still waiting to be
// played and, when the user wishes, no favourite. This is the part the application runs
// without a screen when it leaves the foreground or ends; the cleanup screen drives the same
// steps.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/store/ObjectContext.h"

namespace qn {

class QNMessage;

inline constexpr std::string_view kCleanupAutoExpireKey = "quarnel_cleanup_autoexpire";
inline constexpr std::string_view kCleanupKeepFavoritesKey = "quarnel_cleanup_keepfavorites";
inline constexpr std::string_view kCleanupExpireDaysKey = "quarnel_cleanup_expiredays";

class CleanupOptionsController {
 public:
  // Without a screen, on `context` (used on its own thread only).
  explicit CleanupOptionsController(store::ObjectContext& context) : context_(context) {}

  // The age limit for the stored index (0 to 11; 11 never expires anything), in days.
  static int daysForIndex(std::int64_t index);
  // Now minus the chosen age, in milliseconds since 1970.
  static std::int64_t expireEndTimeNumber();
  static bool keepFavorites();
  std::vector<QNMessage*> fetchExpiredMessages();

  // Lists the messages to expire and positions at the first.
  void startExpiring();
  // Deletes the next listed message (and its conversation when that is left empty); false
  // when none is left.
  bool expireNextMessage();
  bool isExpiring() const { return expiring_; }

 private:
  store::ObjectContext& context_;
  std::vector<QNMessage*> messagesToDelete_;
  std::size_t nextToExpire_ = 0;
  bool expiring_ = false;
};

}  // namespace qn
