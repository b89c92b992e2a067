// The badges, the icon's and the conversations tab's, and the count of unplayed messages
// they show.
#include <fmt/format.h>

#include <algorithm>

#include "Classes/MainAppDelegate.h"
#include "Classes/MainTabBarController.h"
#include "Classes/QNMessage.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/store/FetchRequest.h"

namespace qn {

namespace {
constexpr std::int64_t kThirtyDaysSeconds = 2'592'000;
}  // namespace

void MainAppDelegate::setBadgeCountForConversationsTab(int count) {
  QN_CHECK_MAIN_THREAD();
  if (!tabBarController_ || tabBarController_->viewControllers().empty()) return;
  ui::ViewController& conversations = *tabBarController_->viewControllers().front();
  ui::TabBarItem item = conversations.tabBarItem();
  item.badge = count == 0 ? std::nullopt : std::optional<std::string>(fmt::format("{}", count));
  conversations.setTabBarItem(std::move(item));
}

void MainAppDelegate::showBadgeCount(int count) {
  QN_CHECK_MAIN_THREAD();
  Application::shared().setIconBadgeNumber(count);
  setBadgeCountForConversationsTab(count);
}

std::optional<int> MainAppDelegate::countUnplayedMessages(store::ObjectContext& context) {
  using store::Predicate;
  auto nowSeconds = static_cast<std::int64_t>(Date::now().secondsSince1970);
  const std::int64_t bound = (nowSeconds - kThirtyDaysSeconds) * 1000;
  store::StoreError error;
  auto count = context.count(
      store::FetchRequest<QNMessage>(Predicate::notNil("unplayedConversation") &&
                                     Predicate::eq("originated", false) &&
                                     Predicate::gt("timestamp", static_cast<long long>(bound))),
      &error);
  if (error.code != 0) {
    reportNonFatal(fmt::format("Error during fetch: {}", error.text()));
    return std::nullopt;
  }
  // Heard, with a played state the disk could not take yet: played as far as the user goes.
  std::size_t heard = 0;
  for (const auto& id : shared().heardMessages().pending())
    if (QNMessage* m = MainAppDelegate::fetchMessageByID(id, context);
        m && m->unplayedConversation() && !m->originated() && m->timestamp().value_or(0) > bound)
      ++heard;
  return static_cast<int>(count - std::min(count, heard));
}

void MainAppDelegate::scheduleBadgeRecount() {
  QN_CHECK_MAIN_THREAD();
  if (*badgeRecountPending_ || !RunLoop::hasMain()) return;
  *badgeRecountPending_ = true;
  // After this turn: a screen that lowers the badge itself after a save has done so by then.
  RunLoop::main().post([this, pending = std::weak_ptr<bool>(badgeRecountPending_)] {
    auto flag = pending.lock();
    if (!flag) return;
    *flag = false;
    store::ObjectContext* context = managedObjectContext();
    if (!context) return;
    if (const auto count = countUnplayedMessages(*context)) showBadgeCount(*count);
  });
}

}  // namespace qn
