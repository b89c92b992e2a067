/*
 * Holds the process-wide presenter behind a mutex; the recording presenter keeps open alerts and
 * their callbacks in parallel vectors that every change edits together.
 */
#include "platform/Alerts.h"

#include <mutex>

#include "platform/ThreadCheck.h"

namespace qn {

namespace {
std::mutex presenterMutex;
std::shared_ptr<AlertPresenter>& presenter() {
  static std::shared_ptr<AlertPresenter> p = std::make_shared<RecordingAlertPresenter>();
  return p;
}
}  // namespace

AlertPresenter& AlertPresenter::shared() {
  std::lock_guard lock(presenterMutex);
  return *presenter();
}

void AlertPresenter::setShared(std::shared_ptr<AlertPresenter> p) {
  std::lock_guard lock(presenterMutex);
  // A null presenter puts back a fresh recording one.
  presenter() = p ? std::move(p) : std::make_shared<RecordingAlertPresenter>();
}

void RecordingAlertPresenter::show(Alert alert, AlertCallback onDismiss) {
  QN_CHECK_MAIN_THREAD();
  history_.push_back(alert);
  if (onShow_) onShow_(alert);
  open_.push_back(std::move(alert));
  callbacks_.push_back(std::move(onDismiss));
  // Auto-answer answers the oldest open alert, which is this one only when no earlier alert is
  // still open.
  if (autoAnswer_) answer(*autoAnswer_);
}

void RecordingAlertPresenter::withdraw(const std::string& tag) {
  QN_CHECK_MAIN_THREAD();
  if (tag.empty()) return;
  // Walking backwards keeps the indices still to visit valid after each erase.
  for (std::size_t i = open_.size(); i-- > 0;) {
    if (open_[i].tag != tag) continue;
    open_.erase(open_.begin() + static_cast<std::ptrdiff_t>(i));
    callbacks_.erase(callbacks_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool RecordingAlertPresenter::answer(int buttonIndex) {
  QN_CHECK_MAIN_THREAD();
  if (open_.empty()) return false;
  // The entry is removed before its callback runs, so the callback may show or answer alerts
  // itself.
  auto callback = std::move(callbacks_.front());
  open_.erase(open_.begin());
  callbacks_.erase(callbacks_.begin());
  if (callback) callback(buttonIndex);
  return true;
}

}  // namespace qn
