#include "qt/QtRenderer.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScreen>
#include <QSequentialAnimationGroup>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "platform/ThreadCheck.h"
#include "platform/ui/Controls.h"
#include "platform/ui/KeyCommands.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"
#include "qt/AddressField.h"
#include "qt/AlertSheet.h"
#include "qt/BarWidgets.h"
#include "qt/ButtonWidget.h"
#include "qt/EmojiGlyphs.h"
#include "qt/FlipTransition.h"
#include "qt/FocusRing.h"
#include "qt/ImageWidget.h"
#include "qt/MapWidget.h"
#include "qt/SpaceBarHold.h"
#include "qt/SpinnerWidget.h"
#include "qt/TableWidget.h"
#include "qt/TypeScale.h"

namespace qn::qt {

using Kind = ui::View::Kind;

namespace {
// A property of a text field's widget: its return key goes on to the screen's default button.
constexpr const char* kReturnPressesDefault = "ombrelReturnPressesDefault";

QFont scaledFont(const ui::Font& f, double scale) {
  QFont font;
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(f.size * scale))));
  font.setBold(f.bold);
  font.setItalic(f.italic);
  return font;
}

QRect scaled(const ui::Rect& r, double s) {
  const int x = static_cast<int>(std::lround(r.x * s)), y = static_cast<int>(std::lround(r.y * s));
  return {x, y, static_cast<int>(std::lround(r.maxX() * s)) - x,
          static_cast<int>(std::lround(r.maxY() * s)) - y};
}

// What the page panel says of its page: the page itself opens in the person's browser.
QString webPageState(ui::WebView::LoadState state) {
  switch (state) {
    case ui::WebView::LoadState::Loading:
      return QStringLiteral("Loading\u2026");
    case ui::WebView::LoadState::Opened:
      return QStringLiteral("The page is open in your web browser.");
    case ui::WebView::LoadState::NoBrowser:
      return QStringLiteral("No web browser could be opened. Copy the page's address:");
    case ui::WebView::LoadState::Failed:
      return QStringLiteral("The page could not be loaded.");
    case ui::WebView::LoadState::Idle:
      break;
  }
  return {};
}

Qt::Alignment toQt(ui::TextAlignment a) {
  switch (a) {
    case ui::TextAlignment::Center:
      return Qt::AlignHCenter | Qt::AlignVCenter;
    case ui::TextAlignment::Right:
      return Qt::AlignRight | Qt::AlignVCenter;
    case ui::TextAlignment::Left:
      break;
  }
  return Qt::AlignLeft | Qt::AlignVCenter;
}

QEasingCurve toQt(ui::Animation::Curve c) {
  switch (c) {
    case ui::Animation::Curve::Linear:
      return QEasingCurve::Linear;
    case ui::Animation::Curve::EaseOut:
      return QEasingCurve::OutQuad;
    case ui::Animation::Curve::EaseInOut:
      break;
  }
  return QEasingCurve::InOutQuad;
}

// A segment's look: only the chosen one is tinted; no focus or hover look stays behind on
// another (the desktop's focus ring shows a segment the Tab key reached).
QString segmentStyle(double s) {
  return QStringLiteral(
             "QToolButton { color: #1e1e1e; background: #fbfbfb; border: 1px solid #b4b4b4;"
             " margin: 0; padding: 0 %1px; outline: none; }"
             "QToolButton:hover:!checked { background: #f0f0f0; }"
             "QToolButton:checked { background: #d5e3f5; border-color: #7f9cc7; }"
             "QToolButton:pressed { background: #c3d5ee; }"
             "QToolButton:disabled { color: #9a9a9a; }")
      .arg(static_cast<int>(std::lround(4 * s)));
}

// A slider whose keys move it by its own steps (a half-step of pitch, one age of messages),
// not by the thousandth of its range that the widget's fine track would give.
class StepSlider : public QSlider {
 public:
  StepSlider(std::weak_ptr<ui::View> view, QWidget* parent)
      : QSlider(Qt::Horizontal, parent), view_(std::move(view)) {}

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    auto slider = std::dynamic_pointer_cast<ui::Slider>(view_.lock());
    if (!slider || event->modifiers() & ~Qt::KeypadModifier) return QSlider::keyPressEvent(event);
    switch (event->key()) {
      case Qt::Key_Right:
      case Qt::Key_Up:
        return slider->userMoved(slider->valueAfterSteps(1, false));
      case Qt::Key_Left:
      case Qt::Key_Down:
        return slider->userMoved(slider->valueAfterSteps(-1, false));
      case Qt::Key_PageUp:
        return slider->userMoved(slider->valueAfterSteps(1, true));
      case Qt::Key_PageDown:
        return slider->userMoved(slider->valueAfterSteps(-1, true));
      case Qt::Key_Home:
        return slider->userMoved(slider->minimum());
      case Qt::Key_End:
        return slider->userMoved(slider->maximum());
      default:
        return QSlider::keyPressEvent(event);
    }
  }

 private:
  std::weak_ptr<ui::View> view_;
};

// The segmented control: one checkable button per segment.
class SegmentsWidget : public QWidget {
 public:
  std::vector<std::string> titles;
  QButtonGroup group;
};
}  // namespace

QtRenderer::QtRenderer(double scale) : scale_(scale) {
  // Measured as drawn, in the window's scale: a font's widths do not scale exactly with its
  // size, and text measured unscaled wrapped into one line fewer than the label then showed.
  ui::setTextMeasurer([scale](const std::string& text, const ui::Font& font, double maxWidth) {
    const QFont drawn = scaledFont(font, scale);
    const QFontMetricsF metrics(drawn);
    if (maxWidth <= 0 && hasCarrierEmoji(text))
      return ui::Size{std::ceil(displayWidth(text, drawn) / scale),
                      std::ceil(metrics.height() / scale)};
    const int flags = maxWidth > 0 ? Qt::TextWordWrap : 0;
    const QRectF r =
        metrics.boundingRect(QRectF(0, 0, maxWidth > 0 ? std::floor(maxWidth * scale) : 1e6, 1e6),
                             flags, QString::fromStdString(text));
    // A pixel to spare: the view's frame comes back to pixels rounded, and a width one pixel
    // short wraps the text once more.
    return ui::Size{std::ceil((r.width() + 1) / scale), std::ceil(r.height() / scale)};
  });
  spaceBar_ = std::make_unique<SpaceBarHold>([this] { return spaceBarButton(); });
  qApp->installEventFilter(this);  // Escape, wherever the focus is
  focusRing_ = new FocusRing(scale_);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (focusRing_) focusRing_->focusMoved(now);
    // The person (or an alert) put the keyboard elsewhere: a list coming back leaves it there.
    // A sync only moves it off what it hides or covers.
    if (!syncing_ && keyboardBack_ && now != keyboardBack_->list()) keyboardBack_ = nullptr;
  });
}

QtRenderer::~QtRenderer() {
  ui::setTextMeasurer(nullptr);
  delete focusRing_.data();
  for (auto& [window, widget] : roots_) delete widget.data();
}

double QtRenderer::desktopScale(const ui::Rect& window) {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 1;
  const QRect area = screen->availableGeometry();
  // Most of the screen's height, in quarter steps so lines stay crisp.
  const double fit =
      std::min(area.height() * 0.85 / window.height, area.width() * 0.9 / window.width);
  return std::clamp(std::floor(fit * 4) / 4, 1.0, 2.5);
}

QWidget* QtRenderer::show(const std::shared_ptr<ui::Window>& window, const QString& title) {
  QN_CHECK_MAIN_THREAD();
  auto* top = new QWidget;
  top->setWindowTitle(title);
  const QSize phone = scaled(window->bounds(), scale_).size();
  top->setMinimumSize(phone);
  top->setMaximumWidth(phone.width());
  top->resize(phone);
  top->setAttribute(Qt::WA_DeleteOnClose, false);
  roots_.emplace_back(window, top);
  if (!announcer_) {
    announcer_ = new QLabel(top);
    announcer_->setGeometry(0, 0, 1, 1);
    announcer_->setTextFormat(Qt::PlainText);
  }
  syncNow();
  top->show();
  return top;
}

// Keys for the screen in front (see KeyCommands.h). Return goes there when nothing in the
// window took it; a text field lets its return key through once it has handled it, but that
// one is the field's alone (or leaving a group's name field would also send the group) unless
// the field's form saves on it.
// Escape goes there first, wherever the focus is (some fields and buttons keep it), unless
// it cancels a held talk button or an alert answers it.
bool QtRenderer::windowKey(QObject* watched, QKeyEvent* key) {
  if (key->modifiers() & ~Qt::KeypadModifier) return false;
  const bool isReturn = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  const bool isEscape = key->key() == Qt::Key_Escape;
  if (!isEscape && !isReturn) return false;
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  if (isEscape) {
    // Once, as it reaches the focus (or the window, when nothing has it).
    QWidget* focus = QApplication::focusWidget();
    if (widget != (focus ? focus : widget->window()) || spaceBar_->isHolding()) return false;
    widget = widget->window();
  }
  for (auto& [weak, top] : roots_) {
    if (top.data() != widget) continue;
    if (auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        isReturn && edit && !edit->property(kReturnPressesDefault).toBool())
      return true;
    if (key->isAutoRepeat()) return true;
    auto window = weak.lock();
    if (!window || AlertSheet::shownIn(top)) return false;
    return isReturn ? ui::pressReturn(*window) : ui::pressEscape(*window);
  }
  return false;
}

// A top-level window the person resized: its views take the new size, in points.
bool QtRenderer::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) return windowKey(watched, static_cast<QKeyEvent*>(event));
  if (event->type() != QEvent::Resize) return false;
  for (auto& [weak, top] : roots_) {
    if (top.data() != watched) continue;
    if (auto window = weak.lock()) {
      const QSize size = top->size();
      window->setFrame({0, 0, size.width() / scale_, size.height() / scale_});
    }
    break;
  }
  return false;
}

QWidget* QtRenderer::widgetFor(const ui::View& view) const {
  auto it = widgets_.find(&view);
  return it == widgets_.end() ? nullptr : it->second.data();
}

bool QtRenderer::isSpaceBarHolding() const {
  return spaceBar_->isHolding();
}

void QtRenderer::scheduleSync() {
  if (pending_ || syncing_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] { syncNow(); });
}

void QtRenderer::viewChanged(ui::View&) {
  QN_CHECK_MAIN_THREAD();
  scheduleSync();
}

void QtRenderer::viewDestroyed(const ui::View& view) {
  QN_CHECK_MAIN_THREAD();
  animating_.erase(&view);
  moving_.erase(&view);
  keyboardPlaces_.erase(&view);
  auto it = widgets_.find(&view);
  if (it == widgets_.end()) return;
  if (it->second) {
    it->second->hide();
    it->second->deleteLater();
  }
  widgets_.erase(it);
}

void QtRenderer::syncNow() {
  QN_CHECK_MAIN_THREAD();
  pending_ = false;
  syncing_ = true;
  // Where the keyboard was before this change moved it (a new screen's field may take it).
  const QPointer<QWidget> focusBefore = QApplication::focusWidget();
  std::set<const ui::View*> seen;
  for (auto it = roots_.begin(); it != roots_.end();) {
    auto window = it->first.lock();
    if (!window || !it->second) {
      delete it->second.data();
      it = roots_.erase(it);
      continue;
    }
    mirror(*window, it->second, seen);
    ++it;
  }
  // Views that left every window: their widgets go (they come back if the view does).
  for (auto it = widgets_.begin(); it != widgets_.end();) {
    if (seen.count(it->first) && it->second) {
      ++it;
      continue;
    }
    if (it->second) {
      if (auto* table = dynamic_cast<TableWidget*>(it->second.data()))
        if (auto place = table->keyboardPlace(focusBefore); place.row || place.focused)
          keyboardPlaces_[it->first] = place;
      it->second->hide();
      it->second->deleteLater();
    }
    it = widgets_.erase(it);
  }
  keepFocusInFront();
  giveKeyboardBack();
  for (auto& [window, top] : roots_)
    if (top) orderTabsByReading(top);
  if (focusRing_) focusRing_->follow();
  // The mirror raised the views' widgets in their order: a turn under way stays over them.
  std::erase_if(flips_, [](const QPointer<QWidget>& flip) { return flip.isNull(); });
  for (auto& flip : flips_) flip->raise();
  syncing_ = false;
}

namespace {
// The views whose widgets take the keyboard.
bool takesFocus(ui::View::Kind kind) {
  switch (kind) {
    case Kind::Button:
    case Kind::TextField:
    case Kind::Switch:
    case Kind::Slider:
    case Kind::SegmentedControl:
    case Kind::TableView:
    case Kind::NavigationBar:
    case Kind::Toolbar:
    case Kind::WebView:
      return true;
    default:
      return false;
  }
}
constexpr const char* kFocusKept = "ombrelFocusPolicy";
}  // namespace

// Tab, and the focus a window gives its first widget as it opens, stay on the screen in
// front: what a screen, sheet or overlay covers takes no focus (a key would act on it
// unseen) until it is uncovered again.
void QtRenderer::keepFocusInFront() {
  for (auto& [view, widget] : widgets_) {
    if (!widget || !takesFocus(view->kind())) continue;
    const bool reachable = widget->isVisible() && view->isReachable();
    QList<QWidget*> all = widget->findChildren<QWidget*>();
    all.prepend(widget.data());
    for (QWidget* w : all) {
      const QVariant kept = w->property(kFocusKept);
      if (reachable) {
        if (!kept.isValid()) continue;
        w->setFocusPolicy(static_cast<Qt::FocusPolicy>(kept.toInt()));
        w->setProperty(kFocusKept, QVariant());
      } else if (!kept.isValid() && w->focusPolicy() != Qt::NoFocus) {
        w->setProperty(kFocusKept, static_cast<int>(w->focusPolicy()));
        w->setFocusPolicy(Qt::NoFocus);
        if (w->hasFocus()) w->clearFocus();
      }
    }
  }
}

// A list that had the keyboard when a screen came over it takes it back once it is in front
// again (not under an overlay, where a key would act on it unseen). Left to Qt, the keyboard
// would stay wherever the hidden screen's focus fell next, which is seldom the list.
void QtRenderer::giveKeyboardBack() {
  if (!keyboardBack_) return;
  auto view = keyboardBack_->view();
  if (!view || !keyboardBack_->list()->isVisible() || !view->isReachable()) return;
  TableWidget* table = keyboardBack_;
  keyboardBack_ = nullptr;
  table->takeKeyboardBack();
}

// Widgets are made as their views first show, so a bar made for an earlier screen would
// otherwise come after, or before, everything on the screen pushed later: top to bottom by
// rows, and left to right within a row.
void QtRenderer::orderTabsByReading(QWidget* top) {
  // An alert keeps its own order.
  auto inAlert = [top](QWidget* w) {
    for (; w && w != top; w = w->parentWidget())
      if (dynamic_cast<AlertSheet*>(w)) return true;
    return false;
  };
  std::vector<QWidget*> tabbable;
  for (QWidget* w : top->findChildren<QWidget*>())
    if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isVisible() && w->isEnabled() &&
        !inAlert(w))
      tabbable.push_back(w);
  if (tabbable.size() < 2) return;
  struct Place {
    QWidget* widget;
    QRect rect;
  };
  std::vector<Place> places;
  for (QWidget* w : tabbable) places.push_back({w, QRect(w->mapTo(top, QPoint(0, 0)), w->size())});
  // Stable: widgets in one place (not yet laid out) keep the order they were made in.
  std::stable_sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.rect.center().y() < b.rect.center().y();
  });
  // A row: what starts above the bottom of the row's first widget's middle half.
  std::vector<std::vector<Place>> rows;
  int rowEnd = 0;
  for (const Place& p : places) {
    if (rows.empty() || p.rect.center().y() > rowEnd) {
      rows.emplace_back();
      rowEnd = p.rect.center().y() + p.rect.height() / 4;
    }
    rows.back().push_back(p);
  }
  std::vector<QWidget*> order;
  for (auto& row : rows) {
    std::stable_sort(row.begin(), row.end(),
                     [](const Place& a, const Place& b) { return a.rect.x() < b.rect.x(); });
    for (const Place& p : row) order.push_back(p.widget);
  }
  // Compared through guarded pointers: a widget made where a deleted one was is another widget.
  auto& last = tabOrder_[top];
  if (std::equal(
          order.begin(), order.end(), last.begin(), last.end(),
          [](QWidget* now, const QPointer<QWidget>& before) { return before.data() == now; }))
    return;
  last.assign(order.begin(), order.end());
  for (std::size_t i = 1; i < order.size(); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void QtRenderer::mirror(ui::View& v, QWidget* parent, std::set<const ui::View*>& seen) {
  seen.insert(&v);
  QWidget* w = widgetFor(v);
  if (!w) {
    w = create(v, parent);
    widgets_[&v] = w;
  } else if (w->parentWidget() != parent) {
    w->setParent(parent);
  }
  apply(v, w);
  for (auto& child : v.subviews()) {
    mirror(*child, w, seen);
    if (QWidget* cw = widgetFor(*child)) cw->raise();
  }
  if (v.kind() == Kind::TableView) {
    auto* table = static_cast<TableWidget*>(w);
    if (auto& footer = static_cast<ui::TableView&>(v).tableFooterView()) {
      mirror(*footer, table->footerHost(), seen);
      if (QWidget* fw = widgetFor(*footer)) fw->move(0, 0);
    }
  }
}

QWidget* QtRenderer::create(ui::View& v, QWidget* parent) {
  const double s = scale_;
  std::weak_ptr<ui::View> weak = v.shared_from_this();
  auto self = v.shared_from_this();
  switch (v.kind()) {
    case Kind::Button:
      return new ButtonWidget(self, s, parent);
    case Kind::ImageView:
    case Kind::Bubble:
      return new ImageWidget(self, s, parent);
    case Kind::ActivityIndicator:
      return new SpinnerWidget(self, s, parent);
    case Kind::MapView:
      return new MapWidget(self, s, parent);
    case Kind::TableView: {
      auto* table = new TableWidget(self, s, parent);
      if (auto kept = keyboardPlaces_.find(&v); kept != keyboardPlaces_.end()) {
        table->resumeKeyboard(kept->second);
        if (kept->second.focused) keyboardBack_ = table;
        keyboardPlaces_.erase(kept);
      }
      return table;
    }
    case Kind::NavigationBar:
      return new NavigationBarWidget(self, s, parent);
    case Kind::Toolbar:
      return new ToolbarWidget(self, s, parent);
    case Kind::TabBar:
      return new TabBarWidget(self, s, parent);
    case Kind::Label: {
      auto* label = new QLabel(parent);
      label->setTextFormat(Qt::PlainText);  // outside text is never markup
      return label;
    }
    case Kind::TextField: {
      auto* edit = new QLineEdit(parent);
      // Text clear of the field's edge, as in the desktop's own fields.
      edit->setTextMargins(static_cast<int>(6 * s), 0, static_cast<int>(6 * s), 0);
      // The field shows a name's carrier emoji as the pictures the labels draw (no font has
      // the codes themselves); an edit keeps them as they were stored.
      connect(edit, &QLineEdit::textEdited, edit, [weak](const QString& text) {
        if (auto f = std::dynamic_pointer_cast<ui::TextField>(weak.lock()))
          f->userChangedText(storedText(text, f->text()));
      });
      connect(edit, &QLineEdit::returnPressed, edit, [weak] {
        if (auto f = std::dynamic_pointer_cast<ui::TextField>(weak.lock())) f->pressReturn();
      });
      // Leaving the field (Tab, a click elsewhere) ends its editing as the return key does.
      connect(edit, &QLineEdit::editingFinished, edit, [weak] {
        if (auto f = std::dynamic_pointer_cast<ui::TextField>(weak.lock()))
          f->resignFirstResponder();
      });
      return edit;
    }
    case Kind::Switch: {
      auto* box = new QCheckBox(parent);
      connect(box, &QCheckBox::clicked, box, [weak](bool on) {
        if (auto sw = std::dynamic_pointer_cast<ui::Switch>(weak.lock())) sw->userToggled(on);
      });
      return box;
    }
    case Kind::Slider: {
      auto* slider = new StepSlider(weak, parent);
      slider->setRange(0, 1000);
      connect(slider, &QSlider::valueChanged, slider, [this, weak](int value) {
        auto sl = std::dynamic_pointer_cast<ui::Slider>(weak.lock());
        if (!sl || syncing_) return;
        sl->userMoved(sl->minimum() + (sl->maximum() - sl->minimum()) * value / 1000.0);
      });
      return slider;
    }
    case Kind::SegmentedControl: {
      auto* seg = new SegmentsWidget;
      seg->setParent(parent);
      seg->group.setExclusive(true);
      connect(&seg->group, &QButtonGroup::idClicked, seg, [weak](int id) {
        if (auto c = std::dynamic_pointer_cast<ui::SegmentedControl>(weak.lock()))
          c->userSelected(id);
      });
      new QHBoxLayout(seg);
      seg->layout()->setContentsMargins(0, 0, 0, 0);
      seg->layout()->setSpacing(0);
      return seg;
    }
    case Kind::WebView: {
      auto* page = new QWidget(parent);
      auto* column = new QVBoxLayout(page);
      auto* address = new AddressField(page);
      address->setObjectName("address");
      auto* state = new QLabel(page);
      state->setObjectName("state");
      state->setWordWrap(true);
      state->setAlignment(Qt::AlignCenter);
      auto* open = new QPushButton(QStringLiteral("Open in Browser"), page);
      for (QWidget* text : {static_cast<QWidget*>(address), static_cast<QWidget*>(state)})
        text->setFont(type::font(type::kBody, scale_));
      styleAsRoundedButton(open, scale_);
      column->addStretch(1);
      column->addWidget(state);
      column->addWidget(address);
      column->addWidget(open, 0, Qt::AlignCenter);
      column->addStretch(1);
      connect(open, &QPushButton::clicked, page, [weak] {
        // Only web addresses reach the desktop's browser; the page says how it went.
        if (auto web = std::dynamic_pointer_cast<ui::WebView>(weak.lock())) web->openInBrowser();
      });
      return page;
    }
    case Kind::Plain:
      break;
  }
  return new ViewWidget(self, s, parent);
}

namespace {
// The widget when it paints the view's alpha itself: one of ours with nothing inside it.
// Only the others need an opacity effect, and an effect never lies inside another one, whose
// painter already holds the device (the recipient's plate fading in on the fading overlay).
ViewWidget* paintsOwnAlpha(const ui::View& v, QWidget* w) {
  auto* own = dynamic_cast<ViewWidget*>(w);
  if (!own || !v.subviews().empty() || own->findChild<QWidget*>()) return nullptr;
  return own;
}
}  // namespace

void QtRenderer::applyOpacity(ui::View& v, QWidget* w) {
  const bool animating = animating_.count(&v) > 0;
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
  if (auto* own = paintsOwnAlpha(v, w)) {
    if (effect) w->setGraphicsEffect(nullptr);
    if (!animating) own->setOwnOpacity(v.alpha());
    return;
  }
  if (auto* own = dynamic_cast<ViewWidget*>(w)) own->setOwnOpacity(1);
  if (v.alpha() >= 1 && !animating) {
    if (effect) w->setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect(w);
    w->setGraphicsEffect(effect);
  }
  if (!animating) effect->setOpacity(v.alpha());
}

void QtRenderer::apply(ui::View& v, QWidget* w) {
  const double s = scale_;
  if (!moving_.count(&v)) w->setGeometry(scaled(v.frame(), s));
  w->setVisible(!v.isHidden());
  w->setAttribute(Qt::WA_TransparentForMouseEvents, !v.isUserInteractionEnabled());
  w->setAccessibleName(QString::fromStdString(v.accessibilityLabel()));
  w->setAccessibleDescription(QString::fromStdString(v.accessibilityHint()));
  if (!v.identifier().empty()) w->setObjectName(QString::fromStdString(v.identifier()));
  applyOpacity(v, w);
  if (auto* own = dynamic_cast<ViewWidget*>(w)) own->endStaleBackgroundFade(v);
  switch (v.kind()) {
    case Kind::Label: {
      auto& l = static_cast<ui::Label&>(v);
      auto* label = static_cast<QLabel*>(w);
      if (hasCarrierEmoji(l.text())) {
        label->setTextFormat(Qt::RichText);  // our markup around escaped text
        label->setText(displayHtml(l.text()));
      } else {
        label->setTextFormat(Qt::PlainText);
        label->setFont(scaledFont(l.font(), s));
        // One line too long for its frame loses whole letters at its end, shown as "…"; the
        // full text stays for screen readers and in the tooltip.
        // A frame fitted to its text at the phone's size may come out a pixel short at the
        // window's scale (font sizes round): that much is no reason to drop a letter.
        const QString text = QString::fromStdString(l.text());
        const int room = label->contentsRect().width();
        const bool tooLong = l.numberOfLines() == 1 &&
                             label->fontMetrics().horizontalAdvance(text) > room * 1.03 + 1;
        const QString shown =
            tooLong ? label->fontMetrics().elidedText(text, Qt::ElideRight, room) : text;
        label->setText(shown);
        label->setToolTip(shown == text ? QString() : text);
        if (shown != text && v.accessibilityLabel().empty()) label->setAccessibleName(text);
      }
      label->setFont(scaledFont(l.font(), s));
      label->setAlignment(toQt(l.alignment()));
      label->setWordWrap(l.numberOfLines() != 1);
      label->setStyleSheet(QStringLiteral("color: %1; background: %2;")
                               .arg(toQColor(l.textColor()).name(QColor::HexArgb),
                                    toQColor(l.backgroundColor()).name(QColor::HexArgb)));
      break;
    }
    case Kind::TextField: {
      auto& f = static_cast<ui::TextField&>(v);
      auto* edit = static_cast<QLineEdit*>(w);
      const QString text = displayText(f.text());
      if (edit->text() != text) edit->setText(text);
      edit->setPlaceholderText(QString::fromStdString(f.placeholder()));
      edit->setEchoMode(f.isSecure() ? QLineEdit::Password : QLineEdit::Normal);
      edit->setEnabled(f.isEnabled());
      edit->setFont(scaledFont(f.font(), s));
      edit->setProperty(kReturnPressesDefault, f.returnPressesDefault());
      // A field that starts editing takes the keyboard, once: later clicks elsewhere win.
      if (f.isEditing() && !f.isHidden() && !edit->property("editing").toBool()) edit->setFocus();
      edit->setProperty("editing", f.isEditing());
      break;
    }
    case Kind::Switch: {
      auto& sw = static_cast<ui::Switch&>(v);
      auto* box = static_cast<QCheckBox*>(w);
      // The box as large as its frame allows, to stand beside the caption it switches, not
      // the toolkit's small default.
      const int side =
          std::max(1, std::min(box->width(), box->height()) - static_cast<int>(std::lround(6 * s)));
      box->setStyleSheet(
          QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(side));
      box->setChecked(sw.isOn());
      box->setEnabled(sw.isEnabled());
      break;
    }
    case Kind::Slider: {
      auto& sl = static_cast<ui::Slider&>(v);
      auto* slider = static_cast<QSlider*>(w);
      const double span = sl.maximum() - sl.minimum();
      slider->setValue(
          span > 0 ? static_cast<int>(std::lround((sl.value() - sl.minimum()) / span * 1000)) : 0);
      slider->setEnabled(sl.isEnabled());
      break;
    }
    case Kind::SegmentedControl: {
      auto& c = static_cast<ui::SegmentedControl&>(v);
      auto* seg = static_cast<SegmentsWidget*>(w);
      if (seg->titles != c.titles()) {
        for (auto* b : seg->group.buttons()) delete b;
        for (std::size_t i = 0; i < c.titles().size(); ++i) {
          auto* b = new QToolButton(seg);
          const std::string& title = c.titles()[i];
          // A picture title (the emoji screen's categories) at a size that reads as an icon.
          b->setFont(onlyEmoji(title) ? emojiFont(type::font(type::kBody * 1.3, s))
                                      : type::font(type::kBody, s));
          b->setText(displayText(title));
          b->setStyleSheet(segmentStyle(s));
          b->setCheckable(true);
          b->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
          seg->group.addButton(b, static_cast<int>(i));
          // A word's segment twice as wide as a picture's, so "Recent" fits beside the icons.
          static_cast<QHBoxLayout*>(seg->layout())->addWidget(b, onlyEmoji(title) ? 1 : 2);
          b->show();
        }
        // Shown and placed now, not on the next turn: Tab's order is read from where they stand.
        seg->layout()->activate();
        seg->titles = c.titles();
      }
      for (auto* b : seg->group.buttons()) {
        const int id = seg->group.id(b);
        b->setEnabled(c.isEnabled() && c.isSegmentEnabled(id));
        b->setChecked(id == c.selectedIndex());
      }
      break;
    }
    case Kind::WebView: {
      auto& web = static_cast<ui::WebView&>(v);
      if (auto* address = w->findChild<AddressField*>("address"))
        address->setAddress(QString::fromStdString(web.url()));
      if (auto* state = w->findChild<QLabel*>("state"))
        state->setText(webPageState(web.loadState()));
      break;
    }
    case Kind::Button:
      static_cast<ButtonWidget*>(w)->sync();
      break;
    case Kind::ActivityIndicator:
      static_cast<SpinnerWidget*>(w)->sync();
      break;
    case Kind::TableView:
      static_cast<TableWidget*>(w)->sync();
      break;
    case Kind::NavigationBar:
      static_cast<NavigationBarWidget*>(w)->sync();
      break;
    case Kind::Toolbar:
      static_cast<ToolbarWidget*>(w)->sync();
      break;
    default:
      break;
  }
  w->update();
}

void QtRenderer::animationStarted(ui::View& view, const ui::Animation& a) {
  QN_CHECK_MAIN_THREAD();
  if (a.property == ui::Animation::Property::Flip) {
    // The widgets still show the view as it was: that is the face turning away.
    QWidget* w = widgetFor(view);
    QPixmap before = w && w->isVisible() && a.durationMs > 0 ? w->grab() : QPixmap();
    syncNow();
    if (!before.isNull())
      flips_.emplace_back(FlipTransition::play(w, std::move(before), a.fromLeft, a.durationMs));
    return;
  }
  syncNow();  // the widget must exist to animate it
  QWidget* w = widgetFor(view);
  if (!w || a.durationMs <= 0 || a.property == ui::Animation::Property::Scale) return;
  if (a.property == ui::Animation::Property::Background) {
    // Only our own widgets paint the view's background; the others show the end at once.
    if (auto* own = dynamic_cast<ViewWidget*>(w))
      own->fadeBackground(a.fromColor, a.toColor, a.durationMs, toQt(a.curve), a.delayMs);
    return;
  }
  // The view already holds the final value; the widget shows the way there.
  const ui::View* key = &view;
  QVariantAnimation* anim = nullptr;
  if (a.property == ui::Animation::Property::Frame) {
    moving_.insert(key);
    anim = new QPropertyAnimation(w, "geometry", w);
    anim->setStartValue(scaled(a.fromFrame, scale_));
    anim->setEndValue(scaled(a.toFrame, scale_));
    w->setGeometry(scaled(a.fromFrame, scale_));
  } else if (auto* own = paintsOwnAlpha(view, w)) {
    animating_.insert(key);
    anim = new QVariantAnimation(w);
    connect(anim, &QVariantAnimation::valueChanged, own,
            [own](const QVariant& value) { own->setOwnOpacity(value.toDouble()); });
    own->setOwnOpacity(a.from);
    anim->setStartValue(a.from);
    anim->setEndValue(a.to);
  } else {
    animating_.insert(key);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w->graphicsEffect());
    if (!effect) {
      effect = new QGraphicsOpacityEffect(w);
      w->setGraphicsEffect(effect);
    }
    effect->setOpacity(a.from);
    anim = new QPropertyAnimation(effect, "opacity", effect);
    anim->setStartValue(a.from);
    anim->setEndValue(a.to);
  }
  anim->setDuration(a.durationMs);
  anim->setEasingCurve(toQt(a.curve));
  const bool frame = a.property == ui::Animation::Property::Frame;
  auto ended = [this, key, frame] {
    (frame ? moving_ : animating_).erase(key);
    scheduleSync();
  };
  if (a.delayMs <= 0) {
    connect(anim, &QPropertyAnimation::finished, this, ended);
    anim->start(QAbstractAnimation::DeleteWhenStopped);
    return;
  }
  // Held at its start until the delay has passed.
  auto* group = new QSequentialAnimationGroup(anim->parent());
  group->addPause(a.delayMs);
  group->addAnimation(anim);
  connect(group, &QSequentialAnimationGroup::finished, this, ended);
  group->start(QAbstractAnimation::DeleteWhenStopped);
}

void QtRenderer::announce(const std::string& text) {
  QN_CHECK_MAIN_THREAD();
  if (!announcer_) return;
  // Qt has no announcement event: a named alert on a tiny live label is what screen
  // readers pick up.
  announcer_->setText(QString::fromStdString(text));
  announcer_->setAccessibleName(announcer_->text());
  QAccessibleEvent changed(announcer_.data(), QAccessible::NameChanged);
  QAccessible::updateAccessibility(&changed);
  QAccessibleEvent alert(announcer_.data(), QAccessible::Alert);
  QAccessible::updateAccessibility(&alert);
}

std::shared_ptr<ui::Button> QtRenderer::spaceBarButton() const {
  for (auto& [view, widget] : widgets_) {
    if (!widget || !widget->isVisible() || !widget->window()->isActiveWindow()) continue;
    if (AlertSheet::shownIn(widget->window())) continue;  // the alert has the keyboard
    auto* vw = dynamic_cast<ViewWidget*>(widget.data());
    if (!vw) continue;
    auto button = std::dynamic_pointer_cast<ui::Button>(vw->view());
    // Only the screen the window shows talks: never from under a picker, a wizard, a
    // pushed screen or a busy overlay, which a click there would reach instead.
    if (button && button->holdsWithSpaceBar() && button->isEnabled() && button->isReachable())
      return button;
  }
  return nullptr;
}

}  // namespace qn::qt
