#pragma once
// Alerts and action sheets as sheets inside the app's window, one at a time: an alert raised
// while another shows waits for it to be answered, and those raised before the window exists
// wait for it. The callback gets the index of the button chosen. Texts are always shown as
// plain text: they may come from the server.
#include <QPointer>
#include <QWidget>
#include <deque>

#include "platform/Alerts.h"
#include "qt/AlertSheet.h"

namespace qn::qt {

class QtAlertPresenter : public AlertPresenter {
 public:
  explicit QtAlertPresenter(QWidget* window = nullptr) : window_(window) {}
  ~QtAlertPresenter() override;
  // The window alerts show in; those waiting for it show now.
  void setParent(QWidget* window);
  // The window's scale: alerts are drawn as large as the screens under them.
  void setScale(double scale) { scale_ = scale; }
  void show(Alert alert, AlertCallback onDismiss) override;
  void withdraw(const std::string& tag) override;
  // The sheet showing now, if any.
  AlertSheet* current() const { return current_; }
  std::size_t waiting() const { return queue_.size(); }

 private:
  struct Pending {
    Alert alert;
    AlertCallback onDismiss;
  };
  void showNext();

  QPointer<QWidget> window_;
  QPointer<AlertSheet> current_;
  std::deque<Pending> queue_;  // the one showing first
  double scale_ = 1;
};

}  // namespace qn::qt
