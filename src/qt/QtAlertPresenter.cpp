#include "qt/QtAlertPresenter.h"

namespace qn::qt {

QtAlertPresenter::~QtAlertPresenter() {
  delete current_.data();  // its answer would reach a presenter that is gone
}

void QtAlertPresenter::setParent(QWidget* window) {
  window_ = window;
  showNext();
}

void QtAlertPresenter::show(Alert alert, AlertCallback onDismiss) {
  queue_.push_back({std::move(alert), std::move(onDismiss)});
  showNext();
}

void QtAlertPresenter::withdraw(const std::string& tag) {
  if (tag.empty()) return;
  // Those waiting behind the one shown go unseen.
  for (std::size_t i = queue_.size(); i-- > 1;)
    if (queue_[i].alert.tag == tag) queue_.erase(queue_.begin() + static_cast<std::ptrdiff_t>(i));
  if (queue_.empty() || queue_.front().alert.tag != tag) return;
  queue_.pop_front();
  if (AlertSheet* sheet = current_) {
    current_ = nullptr;
    sheet->withdraw();
    sheet->deleteLater();
  }
  showNext();
}

void QtAlertPresenter::showNext() {
  if (current_ || queue_.empty() || !window_) return;
  auto* sheet = new AlertSheet(queue_.front().alert, scale_, window_);
  current_ = sheet;
  sheet->setOnAnswer([this, sheet](int index) {
    AlertCallback callback = std::move(queue_.front().onDismiss);
    queue_.pop_front();
    current_ = nullptr;
    sheet->deleteLater();
    // The answer may raise the next alert itself; it waits behind those already waiting.
    if (callback) callback(index);
    showNext();
  });
  sheet->show();
}

}  // namespace qn::qt
