#pragma once
// A label: plain text (never markup, whatever it contains), font, colour, alignment, lines.
#include <functional>
#include <string>

#include "platform/ui/View.h"

namespace qn::ui {

struct Font {
  double size = 17;
  bool bold = false, italic = false;
  bool operator==(const Font&) const = default;
  static Font system(double size) { return {size, false, false}; }
  static Font italicSystem(double size) { return {size, false, true}; }
  static Font boldSystem(double size) { return {size, true, false}; }
};

enum class TextAlignment { Left, Center, Right };

// Measures text for sizeToFit. The renderer installs one from its font metrics; headless,
// an estimate keeps layout deterministic.
using TextMeasurer =
    std::function<Size(const std::string& text, const Font& font, double maxWidth)>;
void setTextMeasurer(TextMeasurer measurer);
Size measureText(const std::string& text, const Font& font, double maxWidth);

class Label : public View {
 public:
  // Labels let touches through to what is under them, as the platform's do.
  Label() { setUserInteractionEnabled(false); }
  Kind kind() const override { return Kind::Label; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Font& font() const { return font_; }
  void setFont(const Font& font);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment a);
  // 0: as many as the text needs.
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int lines);

  // Keeps the origin and width limit, fits the height (and shrinks the width) to the text.
  void sizeToFit() override;

 private:
  std::string text_;
  Font font_;
  Color textColor_ = Color::black();
  TextAlignment alignment_ = TextAlignment::Left;
  int lines_ = 1;
};

}  // namespace qn::ui
