#include "qt/QtAlertPresenter.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <map>
#include <memory>

namespace qn::qt {

void QtAlertPresenter::setParent(QWidget* parent) {
  parent_ = parent;
  if (!parent) return;
  for (auto& box : withoutWindow_)
    if (box) {
      box->setParent(parent, box->windowFlags());  // hides it; shown again over the window
      box->show();
      box->raise();
    }
  withoutWindow_.clear();
}

void QtAlertPresenter::show(Alert alert, AlertCallback onDismiss) {
  QWidget* parent = parent_ ? parent_.data() : QApplication::activeWindow();
  auto* box = new QMessageBox(parent);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setTextFormat(Qt::PlainText);
  box->setWindowModality(Qt::WindowModal);
  QFont font = box->font();
  font.setPixelSize(std::max(1, static_cast<int>(13 * scale_)));
  box->setFont(font);
  box->setWindowTitle(QString::fromStdString(alert.title.empty() ? "Ombrel" : alert.title));
  // Title and message both go into the plain-text body: the informative text would guess
  // the format from its content.
  std::string body = alert.title;
  if (!alert.message.empty()) body += (body.empty() ? "" : "\n\n") + alert.message;
  box->setText(QString::fromStdString(body));
  box->setIcon(alert.style == Alert::Style::ActionSheet ? QMessageBox::NoIcon
                                                        : QMessageBox::Information);

  // A sheet's choices, or more than two, stack as a column: a row of them outgrows the window.
  // The column keeps their order, with Cancel last.
  const bool stacked = alert.style == Alert::Style::ActionSheet || alert.buttons.size() > 2;
  auto indices = std::make_shared<std::map<QAbstractButton*, int>>();
  for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
    const int index = static_cast<int>(i);
    QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
    if (index == alert.cancelButtonIndex)
      role = QMessageBox::RejectRole;
    else if (stacked)
      role = QMessageBox::ActionRole;
    else if (index == alert.destructiveButtonIndex)
      role = QMessageBox::DestructiveRole;
    else if (i > 0)
      role = QMessageBox::ActionRole;
    QPushButton* b = box->addButton(QString::fromStdString(alert.buttons[i]), role);
    (*indices)[b] = index;
    if (index == alert.cancelButtonIndex) box->setEscapeButton(b);
  }
  if (stacked)
    if (auto* row = box->findChild<QDialogButtonBox*>()) row->setOrientation(Qt::Vertical);
  const int cancelIndex = alert.cancelButtonIndex;
  QObject::connect(box, &QMessageBox::finished, box,
                   [box, indices, cancelIndex, callback = std::move(onDismiss)] {
                     auto it = indices->find(box->clickedButton());
                     const int index = it != indices->end() ? it->second : cancelIndex;
                     if (callback) callback(index);
                   });
  box->open();
  if (!parent) withoutWindow_.emplace_back(box);
}

}  // namespace qn::qt
