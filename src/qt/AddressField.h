#pragma once
// An address to read and copy (a page the browser could not show): one line, elided in the
// middle while it does not fit. Focused (by Tab, or a click as in a browser's address bar),
// it holds the whole address, selected, so a copy takes all of it; a drag selects a part. It
// is elided again when the focus goes elsewhere.
#include <QLineEdit>
#include <QString>

namespace qn::qt {

class AddressField : public QLineEdit {
 public:
  explicit AddressField(QWidget* parent = nullptr);
  void setAddress(const QString& address);
  const QString& address() const { return address_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;

 private:
  void showElided();
  QString address_;
  bool clickedIn_ = false;  // the click that brought the focus has not ended yet
};

}  // namespace qn::qt
