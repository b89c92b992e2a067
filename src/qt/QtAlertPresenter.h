#pragma once
// Alerts and action sheets as non-blocking message boxes over the app's window. The callback
// gets the index of the button chosen; closing the box counts as the cancel button (or -1).
// Texts are always shown as plain text: they may come from the server.
#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/Alerts.h"

namespace qn::qt {

class QtAlertPresenter : public AlertPresenter {
 public:
  explicit QtAlertPresenter(QWidget* parent = nullptr) : parent_(parent) {}
  // Alerts the launch raised before the window existed move over it, so the window does
  // not cover them.
  void setParent(QWidget* parent);
  // The window's scale: alerts are drawn as large as the screens under them.
  void setScale(double scale) { scale_ = scale; }
  void show(Alert alert, AlertCallback onDismiss) override;

 private:
  QPointer<QWidget> parent_;
  std::vector<QPointer<QWidget>> withoutWindow_;
  double scale_ = 1;
};

}  // namespace qn::qt
