/*
 * Draws a ButtonWidget from its ui::Button view, handles its keys, and gives plain toolkit buttons
 * the same rounded look. A filter on the whole application, made on first use, records whether Tab
 * or Shift+Tab is held. With it, focusInEvent can tell a focus moved by the person from one Qt
 * moves by itself, and only the first sets byKeyboard_. That flag decides both the focus ring in
 * paintFace and whether keyPressEvent presses the button. paintFace works in a fixed order: fill,
 * gloss, background image, image, title and pressed effects, all clipped to the rounded face, then
 * border and ring outside the clip.
 */
#include "qt/ButtonWidget.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "platform/ui/Button.h"
#include "qt/EmojiGlyphs.h"
#include "qt/Images.h"
#include "qt/TypeScale.h"

namespace qn::qt {

namespace {
const QColor kRoundedBorder(160, 160, 160);
const QColor kRoundedPressed(0, 80, 200, 60);  // over the white face
constexpr double kRoundedRadius = 8;
const QColor kFocusRing(28, 113, 216);
// Sees every key event in the application and never consumes one: eventFilter always returns
// false, so each key still reaches its target.
class TabKeyWatch : public QObject {
 public:
  static bool isDown() {
    // The static initialiser runs once, so the filter is installed only once; its parent qApp
    // deletes it with the application.
    static TabKeyWatch* watch = [] {
      auto* w = new TabKeyWatch;
      w->setParent(qApp);
      qApp->installEventFilter(w);
      return w;
    }();
    return watch->down_;
  }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    // Only Tab and Backtab change the flag: a press sets it and a release clears it, and every
    // other key leaves it as it was.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) down_ = e->type() == QEvent::KeyPress;
    return false;
  }

 private:
  bool down_ = false;
};
}  // namespace

bool tabKeyIsDown() {
  return TabKeyWatch::isDown();
}

void styleAsRoundedButton(QAbstractButton* button, double scale) {
  // A default ui::Button supplies the font and title colour, so styled buttons match the buttons
  // that are drawn.
  const ui::Button plain;
  // The pressed tint over the white face, as one colour.
  const float a = kRoundedPressed.alphaF();
  // Each channel is 1 - a + c·a. With alpha 60/255 ≈ 0.235: red 0 gives about 0.765, green 80/255
  // gives about 0.839 and blue 200/255 gives about 0.949.
  const QColor pressed =
      QColor::fromRgbF(1 - a + kRoundedPressed.redF() * a, 1 - a + kRoundedPressed.greenF() * a,
                       1 - a + kRoundedPressed.blueF() * a);
  button->setFont(type::font(plain.font().size, scale, plain.font().bold));
  button->setMinimumHeight(static_cast<int>(std::lround(36 * scale)));
  // Radius and padding scale and are rounded, and the focus border never gets thinner than 2 px.
  button->setStyleSheet(
      QStringLiteral("QAbstractButton { background: white; color: %1; border: 1px solid %2;"
                     " border-radius: %3px; padding: 0 %4px; outline: none; }"
                     "QAbstractButton:pressed { background: %5; }"
                     "QAbstractButton:focus { border: %6px solid %7; }")
          .arg(toQColor(plain.titleColor()).name(), kRoundedBorder.name())
          .arg(static_cast<int>(std::lround(kRoundedRadius * scale)))
          .arg(static_cast<int>(std::lround(16 * scale)))
          .arg(pressed.name())
          .arg(std::max(2, static_cast<int>(std::lround(2 * scale))))
          .arg(kFocusRing.name()));
  // A click leaves no focus behind on it; Tab still reaches it.
  button->setFocusPolicy(Qt::TabFocus);
}

void ButtonWidget::sync() {
  // Makes the watch before any focus can come by Tab, so the first Tab press is already seen.
  TabKeyWatch::isDown();  // watching from the first button on
  auto b = std::dynamic_pointer_cast<ui::Button>(view());
  // A button the space bar holds never takes the focus, so Space keeps reaching it wherever the
  // focus is.
  const bool focusable =
      b && b->isEnabled() && b->isUserInteractionEnabled() && !b->holdsWithSpaceBar();
  // Covered, the renderer keeps it out of the focus and gives back this policy later.
  if (property("ombrelFocusPolicy").isValid())
    setProperty("ombrelFocusPolicy", static_cast<int>(focusable ? Qt::TabFocus : Qt::NoFocus));
  else
    setFocusPolicy(focusable ? Qt::TabFocus : Qt::NoFocus);
  // Without this, a button that has just turned disabled would keep the focus and its keys.
  if (!focusable && hasFocus()) clearFocus();
}

void ButtonWidget::keyPressEvent(QKeyEvent* e) {
  auto b = std::dynamic_pointer_cast<ui::Button>(view());
  const bool press =
      e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space;
  // Another key, a modifier other than the keypad one, or a focus that did not come by Tab all
  // pass the key on to ViewWidget, so the screen gets it.
  if (!b || !press || !byKeyboard_ || (e->modifiers() & ~Qt::KeypadModifier))
    return ViewWidget::keyPressEvent(e);
  e->accept();
  // The key is taken even when nothing happens, so a held key's repeats or a disabled button use
  // it up without a second press.
  if (e->isAutoRepeat() || !b->isEnabled()) return;
  b->touchDown();
  b->touchUp(true);
}

// Window activation and popups give the focus back without touching byKeyboard_, so a ring that
// showed before shows again. A Tab reason without Tab held, as when Qt moves the focus off a
// widget that went away, clears the flag.
void ButtonWidget::focusInEvent(QFocusEvent* e) {
  // Coming back with the window, it is as it was.
  if (e->reason() != Qt::ActiveWindowFocusReason && e->reason() != Qt::PopupFocusReason)
    byKeyboard_ = (e->reason() == Qt::TabFocusReason || e->reason() == Qt::BacktabFocusReason) &&
                  TabKeyWatch::isDown();
  ViewWidget::focusInEvent(e);
  // Repaints so the ring appears or goes with the focus.
  update();
}

void ButtonWidget::focusOutEvent(QFocusEvent* e) {
  ViewWidget::focusOutEvent(e);
  update();
}

void ButtonWidget::paintFace(QPainter& p, ui::View& v) {
  auto& b = static_cast<ui::Button&>(v);
  const double s = scale();
  // A rounded button with no corner radius of its own gets 8, so 16 px at scale 2.
  const double radius = (b.style() == ui::Button::Style::RoundedRect && b.cornerRadius() == 0)
                            ? kRoundedRadius * s
                            : b.cornerRadius() * s;
  QPainterPath face;
  // The half-pixel inset keeps a 1 px stroke on the path on whole pixels.
  face.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  p.save();
  p.setClipPath(face);
  // A clear background falls back to white only on a rounded button; other styles stay
  // see-through.
  if (!b.backgroundColor().isClear())
    p.fillPath(face, toQColor(b.backgroundColor()));
  else if (b.style() == ui::Button::Style::RoundedRect)
    p.fillPath(face, Qt::white);
  if (!b.gloss().empty()) {
    QLinearGradient g(0, 0, 0, height());
    for (const auto& stop : b.gloss()) g.setColorAt(stop.location, toQColor(stop.color));
    p.fillPath(face, g);
  }
  // Stretched over the whole rect, whatever its aspect.
  if (const QPixmap background = loadImage(b.backgroundImage(), s); !background.isNull())
    p.drawPixmap(QRectF(rect()), background, background.rect());
  const QPixmap image = loadImage(b.currentImage(), s);
  if (!image.isNull()) {
    // At its own size when it fits, so it stays sharp; shrunk to fit otherwise.
    QSizeF fitted(image.size());
    // With the 4 px margin, a 40x40 image in a 36x60 button fits into 32x56 and becomes 32x32.
    if (fitted.width() > width() - 4 || fitted.height() > height() - 4)
      fitted.scale(QSizeF(width() - 4, height() - 4), Qt::KeepAspectRatio);
    QRectF target(QPointF(0, 0), fitted);
    target.moveCenter(QRectF(rect()).center());
    p.drawPixmap(target, image, image.rect());
  }
  const std::string title = b.currentTitle();
  if (!title.empty() && !b.isTitleLabelHidden()) {
    QFont font = p.font();
    font.setPixelSize(std::max(1, static_cast<int>(b.font().size * s)));
    font.setBold(b.font().bold);
    font.setItalic(b.font().italic);
    // A title made only of carrier emoji puts the emoji family first.
    if (onlyCarrierEmoji(title)) font = emojiFont(font);
    p.setFont(font);
    const ui::Color color = b.isHighlighted() && b.highlightedTitleColor()
                                ? *b.highlightedTitleColor()
                                : b.titleColor();
    // A disabled button's title is drawn at 40% opacity.
    p.setPen(toQColor(color, b.isEnabled() ? 1 : 0.4));
    const auto& in = b.titleEdgeInsets();
    const QRectF box =
        QRectF(rect()).adjusted(in.left * s, in.top * s, -in.right * s, -in.bottom * s);
    QString text = displayText(title);
    if (b.titleLines() > 0) {
      // At most that many lines, the last cut at its tail.
      const QFontMetricsF metrics(font);
      const int maxHeight = static_cast<int>(metrics.lineSpacing() * b.titleLines());
      // Each pass drops two characters and adds an ellipsis, so after the first pass each one cuts
      // one more real character. It stops at one character even if that still does not fit.
      while (text.size() > 1 &&
             metrics.boundingRect(box, Qt::AlignCenter | Qt::TextWordWrap, text).height() >
                 maxHeight)
        text = text.left(text.size() - 2) + QChar(0x2026);
    }
    // drawText with a string never interprets markup.
    p.drawText(box, Qt::AlignCenter | Qt::TextWordWrap, text);
  }
  // Overlay and glow can both apply. The default pressed shading below only applies when neither
  // is set.
  if (b.isHighlighted() && b.highlightOverlay()) p.fillPath(face, toQColor(*b.highlightOverlay()));
  if (b.isHighlighted() && b.showsTouchWhenHighlighted()) {
    QRadialGradient glow(QRectF(rect()).center(), std::min(width(), height()) / 2.0);
    glow.setColorAt(0, QColor(255, 255, 255, 200));
    glow.setColorAt(1, QColor(255, 255, 255, 0));
    p.fillRect(rect(), glow);
  }
  if (b.isHighlighted() && !b.highlightOverlay() && !b.showsTouchWhenHighlighted()) {
    // Pressed: a rounded button turns blue, a coloured one darker.
    if (b.style() == ui::Button::Style::RoundedRect)
      p.fillPath(face, kRoundedPressed);
    else if (!b.backgroundColor().isClear())
      p.fillPath(face, QColor(0, 0, 0, 70));
  }
  p.restore();
  // Drawn after restore so the clip does not cut off the outer half of the stroke. A rounded
  // button with no border width gets the grey at 1 px.
  QColor border = b.borderWidth() > 0 ? toQColor(b.borderColor()) : kRoundedBorder;
  if (b.borderWidth() > 0 || b.style() == ui::Button::Style::RoundedRect) {
    p.setPen(QPen(border, std::max(1.0, b.borderWidth() * s)));
    p.drawPath(face);
  }
  // The ring is inset by half its width so all of it lies inside the rect. Its radius shrinks by
  // the same amount, never below 0, so it follows the face's curve.
  if (hasKeyboardFocus()) {
    // The keyboard's focus: a ring along the face's own rounded edge.
    const double ring = std::max(2.0, 2 * s);
    QPainterPath edge;
    edge.addRoundedRect(QRectF(rect()).adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2),
                        std::max(0.0, radius - ring / 2), std::max(0.0, radius - ring / 2));
    p.setPen(QPen(kFocusRing, ring));
    p.drawPath(edge);
  }
}

}  // namespace qn::qt
