// Sender registration and the badge numbers that arrive from elsewhere.
#include "Classes/IncomingMessage.h"
#include "Classes/MainAppDelegate.h"
#include "Classes/QNOperationQueue.h"
#include "Classes/UserDefaultsKeys.h"
#include "Operations/RegisterContactOperation.h"
#include "Operations/RegisterTokenOperation.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/Application.h"
#include "platform/RunLoop.h"
#include "platform/ThreadCheck.h"

namespace qn {

void MainAppDelegate::registerSender() {
  QN_CHECK_MAIN_THREAD();
  Contact sender = Contact::initWithPrefsPrefix(kSenderPrefix);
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

void MainAppDelegate::badgeCountUpdated(const Notification& notification) {
  QN_CHECK_MAIN_THREAD();
  int count = 0;
  if (const int* n = notification.objectAs<int>()) count = *n;
  showBadgeCount(count);
}

void MainAppDelegate::updateBadgeCountFromUnreadMessagesWithContext(store::ObjectContext& context) {
  const auto count = countUnplayedMessages(context);
  if (!count) return;
  // The badges belong to the main thread; this runs on the badge task's worker.
  runOnMainThread([n = *count] { shared().showBadgeCount(n); });
}

}  // namespace qn
