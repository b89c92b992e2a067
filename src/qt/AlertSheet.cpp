/*
 * A modal overlay covering a parent window, built from an Alert: a centred card with a title, a
 * message that scrolls when the window is too short, and a row or column of buttons. An event
 * filter on the window re-lays it out on resize and keeps it on top; filters on the buttons send
 * their keys to handleKey. showEvent records where focus was and connects a guard that pulls focus
 * back to the sheet. answer() hides the sheet once, restores the earlier focus and reports the
 * button's Alert index to onAnswer_.
 */
#include "qt/AlertSheet.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <algorithm>

#include "qt/TypeScale.h"

namespace qn::qt {

namespace {
QLabel* plainLabel(const std::string& text, const QFont& font, QWidget* parent) {
  auto* label = new QLabel(QString::fromStdString(text), parent);
  // Markup in the text is shown literally.
  label->setTextFormat(Qt::PlainText);  // texts may come from the server
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(font);
  return label;
}
}  // namespace

AlertSheet::AlertSheet(const Alert& alert, double scale, QWidget* window)
    : QWidget(window),
      card_(new QWidget(this)),
      cancelIndex_(alert.cancelButtonIndex),
      scale_(scale) {
  setObjectName("alert");
  setFocusPolicy(Qt::StrongFocus);
  card_->setObjectName("card");
  card_->setAttribute(Qt::WA_StyledBackground);
  // Metrics scale by a rounded factor: scale 1.5 gives px 2, so radius 24, border 2 and focus
  // border 4; borders keep 1 and 2 as minimums.
  const int px = static_cast<int>(std::lround(scale));
  card_->setStyleSheet(
      QStringLiteral(
          "#card { background: #fafafa; border-radius: %1px; }"
          "QLabel { color: #1e1e1e; background: transparent; }"
          "QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
          "QPushButton { color: #1e1e1e; background: #e8e8e8; border: %2px solid #c8c8c8;"
          " border-radius: %3px; padding: %4px %5px; min-height: %6px; outline: none; }"
          "QPushButton:hover { background: #dedede; }"
          "QPushButton:pressed { background: #cfcfcf; }"
          "QPushButton:focus { border: %7px solid #1c71d8; }"
          "QPushButton[destructive=\"true\"] { color: #b00020; font-weight: bold; }")
          .arg(12 * px)
          .arg(std::max(1, px))
          .arg(8 * px)
          .arg(6 * px)
          .arg(14 * px)
          .arg(24 * px)
          .arg(std::max(2, 2 * px)));
  // An empty title shows a fixed name.
  const std::string title = alert.title.empty() ? "Ombrel" : alert.title;
  setAccessibleName(QString::fromStdString(title));
  setAccessibleDescription(QString::fromStdString(alert.message));

  auto* column = new QVBoxLayout(card_);
  const int margin = static_cast<int>(18 * scale);
  column->setContentsMargins(margin, margin, margin, margin);
  column->setSpacing(static_cast<int>(10 * scale));
  auto* titleLabel = plainLabel(title, type::font(type::kTitle, scale, true), card_);
  titleLabel->setObjectName("title");
  column->addWidget(titleLabel);
  auto* scroll = new QScrollArea(card_);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFocusPolicy(Qt::NoFocus);
  auto* messageLabel = plainLabel(alert.message, type::font(type::kBody, scale), scroll);
  messageLabel->setObjectName("message");
  scroll->setWidget(messageLabel);
  scroll->setVisible(!alert.message.empty());
  message_ = scroll;
  column->addWidget(scroll);

  // Two choices of an alert sit side by side in their given order; a sheet's choices, or
  // more, stack as a column that ends with Cancel: a row of them outgrows the window.
  const bool stacked = alert.style == Alert::Style::ActionSheet || alert.buttons.size() > 2;
  QBoxLayout* row = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout)
                            : static_cast<QBoxLayout*>(new QHBoxLayout);
  row->setSpacing(static_cast<int>(8 * scale));
  column->addSpacing(static_cast<int>(4 * scale));
  column->addLayout(row);
  // Buttons [Cancel, Delete, Keep] with cancelIndex_ 0, stacked, show as Delete, Keep, Cancel; a
  // row keeps the given order. An out-of-range cancel index adds no extra entry.
  std::vector<int> order;
  for (int i = 0; i < static_cast<int>(alert.buttons.size()); ++i)
    if (!stacked || i != cancelIndex_) order.push_back(i);
  if (stacked && cancelIndex_ >= 0 && cancelIndex_ < static_cast<int>(alert.buttons.size()))
    order.push_back(cancelIndex_);
  // Indexed by the Alert's button index, not display order, so answer(i) and cancelIndex_ agree.
  buttons_.resize(alert.buttons.size(), nullptr);
  for (int i : order) {
    auto* b =
        new QPushButton(QString::fromStdString(alert.buttons[static_cast<std::size_t>(i)]), card_);
    // Bold marks Cancel only in a row; in a column its last place does.
    b->setFont(type::font(type::kBody, scale, i == cancelIndex_ && !stacked));
    // Return is left to handleKey rather than a default button.
    b->setAutoDefault(false);
    b->setProperty("destructive", i == alert.destructiveButtonIndex);
    b->installEventFilter(this);
    connect(b, &QPushButton::clicked, this, [this, i] { answer(i); });
    row->addWidget(b, stacked ? 0 : 1);
    buttons_[static_cast<std::size_t>(i)] = b;
  }
  // A question starts on its way out; else the first choice that destroys nothing, alone.
  if (cancelIndex_ >= 0 && cancelIndex_ < static_cast<int>(buttons_.size()))
    initial_ = buttons_[static_cast<std::size_t>(cancelIndex_)];
  else if (buttons_.size() == 1 && alert.destructiveButtonIndex != 0)
    initial_ = buttons_.front();

  window->installEventFilter(this);
  layOut();
}

QString AlertSheet::title() const {
  // Found by the object names set in the constructor.
  return card_->findChild<QLabel*>("title")->text();
}

QString AlertSheet::message() const {
  return card_->findChild<QLabel*>("message")->text();
}

AlertSheet* AlertSheet::shownIn(const QWidget* window) {
  if (!window) return nullptr;
  // By type, not by meta-object: this class has none of its own.
  for (auto* child : window->children())
    if (auto* sheet = dynamic_cast<AlertSheet*>(child);
        sheet && !sheet->answered_ && !sheet->isHidden())
      return sheet;
  return nullptr;
}

void AlertSheet::layOut() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  raise();
  const int side = static_cast<int>(20 * scale_);
  // Example: scale 1 in a 300-wide window gives min(260, 320) = 260.
  const int width = std::min(window->width() - 2 * side, static_cast<int>(320 * scale_));
  // The message scrolls when the window is too short for it; the buttons always show.
  auto* text = card_->findChild<QLabel*>("message");
  const int inner = width - card_->layout()->contentsMargins().left() -
                    card_->layout()->contentsMargins().right();
  const int textHeight = text->text().isEmpty() ? 0 : std::max(0, text->heightForWidth(inner));
  message_->setFixedHeight(textHeight);
  card_->setFixedWidth(width);
  const int natural = card_->layout()->heightForWidth(width);
  const int room = window->height() - 2 * side;
  // A scroll bar only when the message does not fit: one in reserve would narrow the text
  // until it no longer fits the height just measured.
  message_->setVerticalScrollBarPolicy(natural > room ? Qt::ScrollBarAsNeeded
                                                      : Qt::ScrollBarAlwaysOff);
  // Example: natural 500, room 400, message 200 gives a 100-high scrolling message and a 400-high
  // card.
  if (natural > room) message_->setFixedHeight(std::max(0, textHeight - (natural - room)));
  const int height = std::min(natural, room);
  card_->setFixedHeight(height);
  card_->move((window->width() - width) / 2, (window->height() - height) / 2);
}

void AlertSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(0, 0, 0, 110));  // the window behind waits for the answer
}

AlertSheet::~AlertSheet() {
  // The guard lambda captures this, so its link to the application goes before the widget does.
  disconnect(focusGuard_);
}

void AlertSheet::showEvent(QShowEvent*) {
  QWidget* focus = QApplication::focusWidget();
  // Focus inside the sheet is not recorded, so a second show keeps the earlier target.
  if (focus && focus != this && !isAncestorOf(focus)) focusBefore_ = focus;
  layOut();
  if (initial_)
    initial_->setFocus(Qt::OtherFocusReason);
  else
    setFocus(Qt::OtherFocusReason);
  // Screen readers read an alert out as it comes up, as they do the desktop's own.
  QAccessibleEvent shown(this, QAccessible::Alert);
  QAccessible::updateAccessibility(&shown);
  // Nothing below the sheet takes the keyboard while it shows, whatever asks for it.
  if (focusGuard_) return;
  focusGuard_ = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Focus inside the sheet, lost to nothing, or in another top-level window is left alone;
    // anything else in this window is pulled back.
    if (answered_ || isHidden() || !now || now == this || isAncestorOf(now)) return;
    if (now->window() != window()) return;
    if (initial_)
      initial_->setFocus(Qt::OtherFocusReason);
    else
      setFocus(Qt::OtherFocusReason);
  });
}

bool AlertSheet::handleKey(QKeyEvent* e, QPushButton* focused) {
  switch (e->key()) {
    case Qt::Key_Space:
      return true;  // the talk key: pressed, repeated or released, it answers nothing
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Only a fresh press clicks; repeats and releases are swallowed. From the sheet itself
      // focused is null, so Return does nothing.
      if (e->type() == QEvent::KeyPress && !e->isAutoRepeat() && focused) focused->click();
      return true;
    case Qt::Key_Escape:
      // Escape answers Cancel; failing that, a lone button that got the initial focus; otherwise
      // it is swallowed unanswered.
      if (e->type() == QEvent::KeyPress && cancelIndex_ >= 0 &&
          cancelIndex_ < static_cast<int>(buttons_.size()))
        answer(cancelIndex_);
      else if (e->type() == QEvent::KeyPress && buttons_.size() == 1 &&
               buttons_.front() == initial_)
        answer(0);
      return true;
    default:
      return false;
  }
}

void AlertSheet::keyPressEvent(QKeyEvent* e) {
  if (!handleKey(e, nullptr)) QWidget::keyPressEvent(e);
}

bool AlertSheet::eventFilter(QObject* watched, QEvent* e) {
  if (watched == parentWidget()) {
    if (e->type() == QEvent::Resize) layOut();
    if (e->type() == QEvent::ChildAdded && !answered_) raise();  // stays over new views
    // Window events pass on unconsumed.
    return false;
  }
  auto* button = qobject_cast<QPushButton*>(watched);
  // Only key events on buttons reach handleKey.
  if (!button || (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease)) return false;
  return handleKey(static_cast<QKeyEvent*>(e), button);
}

bool AlertSheet::focusNextPrevChild(bool next) {
  // Tab goes round the sheet's buttons only, in the order they are shown.
  std::vector<QPushButton*> shown;
  for (auto* b : card_->findChildren<QPushButton*>()) shown.push_back(b);
  std::sort(shown.begin(), shown.end(), [](QPushButton* a, QPushButton* b) {
    return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
  });
  if (shown.empty()) return true;
  auto at = std::find(shown.begin(), shown.end(), QApplication::focusWidget());
  // With no button focused, next gives the first and previous the last: i 0, minus one, wraps to n
  // - 1.
  std::ptrdiff_t i = at == shown.end() ? (next ? -1 : 0) : at - shown.begin();
  const auto n = static_cast<std::ptrdiff_t>(shown.size());
  // Wraps both ways: with 3 buttons, next from index 2 gives (3 % 3 + 3) % 3 = 0.
  i = ((i + (next ? 1 : -1)) % n + n) % n;
  shown[static_cast<std::size_t>(i)]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
  // Always handled, so Tab never leaves the sheet.
  return true;
}

void AlertSheet::answer(int index) {
  if (answered_) return;
  // Hidden before the callback runs; withdraw alone dismisses without reporting an answer.
  withdraw();
  if (onAnswer_) onAnswer_(index);
}

void AlertSheet::withdraw() {
  if (answered_) return;
  answered_ = true;
  hide();
  // Gives focus back to what had it before the sheet showed.
  if (focusBefore_) focusBefore_->setFocus(Qt::OtherFocusReason);
}

}  // namespace qn::qt
