// Sender registration and the badges: the icon's and the conversations tab's.
#include <fmt/format.h>

#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/MainTabBarController.h"
#include "Classes/QNMessage.h"
#include "Classes/QNOperationQueue.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/RegisterTokenOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"
#include "platform/store/FetchRequest.h"

namespace qn {

namespace {
constexpr std::int64_t kThirtyDaysSeconds = 2'592'000;
}  // namespace

void MainAppDelegate::registerSender() {
  QN_CHECK_MAIN_THREAD();
  Contact sender = Contact::initWithPrefsPrefix("quarnel_sender");
  if (sender.isValid()) {
    // Sent only when it differs from the registration the server last accepted.
    auto op = std::make_shared<RegisterContactOperation>(sender);
    op->setToken(apnsToken_);
    networkOpQueue().addOperation(op);
  } else if (apnsToken_ && !apnsToken_->empty()) {
    networkOpQueue().addOperation(std::make_shared<RegisterTokenOperation>(*apnsToken_));
  }
  if (invitationResponder_) invitationResponder_();
}

void MainAppDelegate::languageChanged() {
  QN_CHECK_MAIN_THREAD();
  registerSender();
  // Counted on purpose: the process ends at its next backgrounding and restarts translated.
  reportNonFatal("Language changed");
}

void MainAppDelegate::setBadgeCountForConversationsTab(int count) {
  QN_CHECK_MAIN_THREAD();
  if (!tabBarController_ || tabBarController_->viewControllers().empty()) return;
  ui::ViewController& conversations = *tabBarController_->viewControllers().front();
  ui::TabBarItem item = conversations.tabBarItem();
  item.badge = count == 0 ? std::nullopt : std::optional<std::string>(fmt::format("{}", count));
  conversations.setTabBarItem(std::move(item));
}

void MainAppDelegate::badgeCountUpdated(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  int count = 0;
  if (const int* n = notification.objectAs<int>()) count = *n;
  Application::shared().setIconBadgeNumber(count);
  setBadgeCountForConversationsTab(count);
}

void MainAppDelegate::updateBadgeCountFromUnreadMessagesWithContext(store::ObjectContext& context) {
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
    return;
  }
  // The badge belongs to the main thread; this runs on the badge task's worker.
  runOnMainThread([n = static_cast<int>(count)] { Application::shared().setIconBadgeNumber(n); });
}

}  // namespace qn
