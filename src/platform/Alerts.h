#pragma once
// Alerts as a service: a title, a message, ordered buttons and a callback with the chosen
// button's index. The view layer draws them; headless, RecordingAlertPresenter keeps them so
// tests and the command-line front end can read and answer them. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qn {

struct Alert {
  enum class Style { Alert, ActionSheet };
  std::string title;
  std::string message;
  std::vector<std::string> buttons;  // in order; index 0 first
  int cancelButtonIndex = -1;        // -1: none
  int destructiveButtonIndex = -1;   // -1: none; drawn as a warning
  Style style = Style::Alert;
  // Names an alert that the program may take back (withdraw()); empty: none.
  std::string tag;
};
using AlertCallback = std::function<void(int buttonIndex)>;

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  virtual void show(Alert alert, AlertCallback onDismiss = {}) = 0;
  // Takes away the alerts with this tag, shown or waiting, unanswered: what they said no
  // longer holds. Their callbacks are not called.
  virtual void withdraw(const std::string& tag) = 0;

  static AlertPresenter& shared();
  static void setShared(std::shared_ptr<AlertPresenter> presenter);
};

class RecordingAlertPresenter : public AlertPresenter {
 public:
  void show(Alert alert, AlertCallback onDismiss) override;
  void withdraw(const std::string& tag) override;

  // Alerts shown and not yet answered, oldest first.
  const std::vector<Alert>& open() const { return open_; }
  // Every alert ever shown, answered, withdrawn or not.
  const std::vector<Alert>& history() const { return history_; }
  // Answers the oldest open alert; false when none is open.
  bool answer(int buttonIndex);
  // Called as each alert is shown (the command-line front end prints it).
  void setOnShow(std::function<void(const Alert&)> hook) { onShow_ = std::move(hook); }
  // When set, each alert is answered with this index as soon as it is shown.
  void setAutoAnswer(std::optional<int> index) { autoAnswer_ = index; }

 private:
  std::vector<Alert> open_, history_;
  std::vector<AlertCallback> callbacks_;
  std::function<void(const Alert&)> onShow_;
  std::optional<int> autoAnswer_;
};

}  // namespace qn
