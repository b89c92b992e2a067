#include "qt/AddressField.h"

#include <QFocusEvent>
#include <QMouseEvent>
#include <QPalette>
#include <utility>

namespace qn::qt {

AddressField::AddressField(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setFrame(false);
  setAlignment(Qt::AlignCenter);
  // Text on the page, not a box to type in.
  QPalette p = palette();
  p.setColor(QPalette::Base, Qt::transparent);
  setPalette(p);
}

void AddressField::setAddress(const QString& address) {
  if (address == address_) return;
  address_ = address;
  setToolTip(address);
  if (hasFocus()) {
    setText(address_);
    selectAll();
  } else {
    showElided();
  }
}

void AddressField::showElided() {
  // The room inside the line edit's own margins, less a little for the cursor.
  const int room = std::max(0, contentsRect().width() - 8);
  setText(fontMetrics().elidedText(address_, Qt::ElideMiddle, room));
  setCursorPosition(0);
}

void AddressField::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  if (!hasFocus()) showElided();
}

void AddressField::focusInEvent(QFocusEvent* e) {
  setText(address_);
  QLineEdit::focusInEvent(e);
  selectAll();
  clickedIn_ = e->reason() == Qt::MouseFocusReason;
}

void AddressField::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  // The press that focused the field placed the cursor; a plain click still takes it all.
  if (std::exchange(clickedIn_, false) && !hasSelectedText()) selectAll();
}

void AddressField::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // Its own context menu takes the focus for a moment: the copy there takes the whole address.
  if (e->reason() != Qt::PopupFocusReason) showElided();
}

}  // namespace qn::qt
