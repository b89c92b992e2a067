/*
 * Holds label text and style, with sizeToFit measuring through a process-wide measurer: the one
 * installed with setTextMeasurer, else a character-count estimate.
 */
#include "platform/ui/Label.h"

#include <algorithm>
#include <cmath>

namespace qn::ui {

namespace {
TextMeasurer& measurer() {
  // Starts empty, so measureText uses the estimate until a renderer installs a measurer.
  static TextMeasurer m;
  return m;
}

// About half an em per character and 1.2 em per line: close enough for layout without fonts.
Size estimate(const std::string& text, const Font& font, double maxWidth) {
  double charWidth = font.size * 0.5, lineHeight = std::ceil(font.size * 1.2);
  double perLine = maxWidth > 0 ? std::max(1.0, std::floor(maxWidth / charWidth)) : 1e9;
  double widest = 0;
  int lines = 0;
  std::size_t start = 0;
  // Each newline-separated line wraps at perLine characters; the <= makes empty text, or text
  // ending in a newline, count one more line. Font 10 with width 100 gives 5-point characters, 20
  // per line and 12-point lines, so 30 characters measure 100 by 24.
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    double chars = static_cast<double>(end - start);
    lines += std::max(1, static_cast<int>(std::ceil(chars / perLine)));
    widest = std::max(widest, std::min(chars, perLine) * charWidth);
    start = end + 1;
  }
  return {std::ceil(widest), lines * lineHeight};
}
}  // namespace

void setTextMeasurer(TextMeasurer m) {
  measurer() = std::move(m);
}

Size measureText(const std::string& text, const Font& font, double maxWidth) {
  return measurer() ? measurer()(text, font, maxWidth) : estimate(text, font, maxWidth);
}

void Label::setText(std::string text) {
  text_ = std::move(text);
  changed();
}

void Label::setFont(const Font& font) {
  font_ = font;
  changed();
}

void Label::setTextColor(const Color& c) {
  textColor_ = c;
  changed();
}

void Label::setAlignment(TextAlignment a) {
  alignment_ = a;
  changed();
}

void Label::setNumberOfLines(int lines) {
  lines_ = std::max(0, lines);
  changed();
}

void Label::sizeToFit() {
  // A single-line label measures unbounded, while other line counts wrap at the current width; the
  // height is then capped at lines_ line heights.
  double limit = lines_ == 1 ? 0 : frame().width;
  Size s = measureText(text_, font_, limit);
  if (lines_ > 0) s.height = std::min(s.height, lines_ * std::ceil(font_.size * 1.2));
  setFrame({frame().x, frame().y, s.width, s.height});
}

}  // namespace qn::ui
