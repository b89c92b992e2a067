/*
 * Builds the emoji name editor in code and keeps the edited name as UTF-16 in currentName_. Pages
 * of emoji views sit side by side in content_, which is shifted one page width at a time; each
 * view reports to this controller as its delegate. A drag or a click writes a preview into the
 * name label. emojiViewFinished then either commits the label's text to currentName_ or, through
 * updateName, puts currentName_ back. The name and the history are read from defaults on
 * construction and written back when the screen disappears.
 */
#include "Extras/EmojiViewController.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Classes/ContactUtils.h"
#include "Classes/IncomingMessage.h"
#include "Classes/NetworkClient.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Controllers/MessageAudioController.h"
#include "Extras/EmojiName.h"
#include "Operations/RegisterContactOperation.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/ThreadCheck.h"
#include "platform/UserDefaults.h"
#include "platform/ui/LayoutView.h"

namespace qn {

namespace {

#include "Extras/EmojiPages.inc"

// Each span leaves out its array's last element.
constexpr std::span<const char16_t> kPages[] = {{EMOJIS_1, std::size(EMOJIS_1) - 1},
                                                {EMOJIS_2, std::size(EMOJIS_2) - 1},
                                                {EMOJIS_3, std::size(EMOJIS_3) - 1},
                                                {EMOJIS_4, std::size(EMOJIS_4) - 1},
                                                {EMOJIS_5, std::size(EMOJIS_5) - 1}};
// Must match the number of entries in kPages. The toolbar segment after the last page is the
// recent page.
constexpr int kPageCount = 5;
constexpr int kColumns = 6;
// Six 53-point columns fill 318 of the 320-point page. Since 8.833333 + 35.333333 + 8.833333 = 53,
// each cell is centred in its column.
constexpr double kColumnWidth = 53, kCellX = 8.833333, kCellY = 8, kCellWidth = 35.333333,
                 kCellHeight = 32;
constexpr int kFadeInMs = 500;
const ui::Font kNameFont = ui::Font::boldSystem(22);

}  // namespace

std::span<const char16_t> emojiPage(int page) {
  // Any other page, kRecentPage included, gives an empty span.
  return page >= 0 && page < kPageCount ? kPages[page] : std::span<const char16_t>{};
}

EmojiViewController::EmojiViewController(CoordinatorSource coordinator)
    : coordinator_(std::move(coordinator)) {
  auto& defaults = UserDefaults::standard();
  currentName_ = utf16(defaults.stringForKey(kSenderNameKey).value_or(""));
  if (auto record = defaults.dataForKey(kEmojiHistoryKey)) history_ = EmojiHistory::decode(*record);
}

void EmojiViewController::loadView() {
  auto root = std::make_shared<ui::LayoutView>();
  root->setFrame({0, 0, 320, 455});
  root->setBackgroundColor(ui::Color::white(0.94));

  auto nameField = std::make_shared<ui::View>();
  nameField->setFrame({8, 8, 304, 44});
  nameField->setBackgroundColor(ui::Color::white());
  nameField->setCornerRadius(8);
  nameField->setBorder(1, ui::Color::white(0.75));
  root->addSubview(nameField);
  // The text starts at the label's left edge, 8 points into the white field.
  nameLabel_ = std::make_shared<EmojiNameLabel>();
  nameLabel_->setIdentifier("nameLabel");
  nameLabel_->setFrame({16, 8, 288, 44});
  nameLabel_->setFont(kNameFont);
  nameLabel_->setBackgroundColor(ui::Color::clear());
  nameLabel_->setAccessibilityHint(
      localized("Touch an emoji to remove it", "Touch an emoji to remove it"));
  root->addSubview(nameLabel_);
  cursor_ = std::make_shared<ui::View>();
  cursor_->setIdentifier("cursor");
  cursor_->setFrame({16, 12, 2, 36});
  cursor_->setBackgroundColor(ui::Color::rgba(0.2, 0.45, 0.85));
  cursor_->setHidden(true);
  root->addSubview(cursor_);

  toolbar_ = std::make_shared<ui::SegmentedControl>();
  toolbar_->setIdentifier("toolbar");
  toolbar_->setFrame({8, 60, 304, 34});
  // Standard emoji as the pages' icons; the last is the recent page.
  toolbar_->setTitles({"\U0001F604", "\U0001F338", "\U0001F514", "\U0001F697", "\U0001F523",
                       localized("Recent", "Recent")});
  root->addSubview(toolbar_);

  scrollView_ = std::make_shared<ui::View>();
  scrollView_->setIdentifier("scrollView");
  scrollView_->setFrame({0, 100, kPageWidth, 312});
  scrollView_->setBackgroundColor(ui::Color::clear());
  scrollView_->setOpaque(false);
  content_ = std::make_shared<ui::View>();
  content_->setBackgroundColor(ui::Color::clear());
  content_->setOpaque(false);
  scrollView_->addSubview(content_);
  titleLabel_ = std::make_shared<ui::Label>();
  titleLabel_->setFrame({0, 0, kPageWidth, 24});
  titleLabel_->setAlignment(ui::TextAlignment::Center);
  titleLabel_->setFont(ui::Font::italicSystem(14));
  titleLabel_->setTextColor(ui::Color::white(0.35));
  titleLabel_->setText(localized("Recently used emoji", "Recently used emoji"));
  scrollView_->addSubview(titleLabel_);
  root->addSubview(scrollView_);

  previousButton_ = std::make_shared<ui::Button>();
  previousButton_->setFrame({8, 416, 60, 30});
  previousButton_->setTitle("\u2039");
  previousButton_->setAccessibilityLabel(localized("Previous page", "Previous page"));
  nextButton_ = std::make_shared<ui::Button>();
  nextButton_->setFrame({252, 416, 60, 30});
  nextButton_->setTitle("\u203A");
  nextButton_->setAccessibilityLabel(localized("Next page", "Next page"));
  for (auto& b : {previousButton_, nextButton_}) {
    b->setFont(ui::Font::boldSystem(24));
    root->addSubview(b);
  }
  pageLabel_ = std::make_shared<ui::Label>();
  pageLabel_->setIdentifier("pageControl");
  pageLabel_->setFrame({80, 416, 160, 30});
  pageLabel_->setAlignment(ui::TextAlignment::Center);
  pageLabel_->setFont(ui::Font::system(14));
  root->addSubview(pageLabel_);
  setLoadedView(root);
}

void EmojiViewController::viewDidLoad() {
  std::weak_ptr<EmojiViewController> weak =
      std::static_pointer_cast<EmojiViewController>(shared_from_this());
  setRightBarButtonItem(ui::BarButtonItem{
      .title = localized("Clear", "Clear"),
      .action =
          [weak] {
            if (auto self = weak.lock()) self->clearEmojis();
          },
      .accessibilityHint =
          localized("Removes every emoji from your name", "Removes every emoji from your name"),
      .identifier = "clear"});
  nameLabel_->onTouch = [weak](double x) {
    if (auto self = weak.lock()) self->deleteEmojiAtPos(x);
  };
  toolbar_->addAction(ui::ControlEvent::ValueChanged, [weak] {
    if (auto self = weak.lock()) {
      const int segment = self->toolbar_->selectedIndex();
      // Segment 5, one past the last code page, means the recent page.
      self->setupEmojiPage(segment == kPageCount ? kRecentPage : segment);
    }
  });
  previousButton_->addAction(ui::ControlEvent::TouchUpInside, [weak] {
    if (auto self = weak.lock()) self->showScreenPage(self->screenPage_ - 1);
  });
  nextButton_->addAction(ui::ControlEvent::TouchUpInside, [weak] {
    if (auto self = weak.lock()) self->showScreenPage(self->screenPage_ + 1);
  });
  observers_.add(std::string(kQuarnelSenderChanged), [weak](const Notification&) {
    if (auto self = weak.lock()) self->refreshName();
  });
  updateName();
}

void EmojiViewController::viewWillAppear(bool) {
  const auto stored = UserDefaults::standard().integerForKey(kEmojiPageKey);
  // Only -1 through 4 are accepted; any other stored value opens page 0.
  setupEmojiPage(stored >= kRecentPage && stored < kPageCount ? static_cast<int>(stored) : 0);
}

void EmojiViewController::viewDidAppear(bool) {
  // Either the source or the pointer it returns may be empty, and then nothing is called.
  if (MessageAudioController* c = coordinator_ ? coordinator_() : nullptr) c->standbyRecording();
}

void EmojiViewController::viewDidDisappear(bool) {
  auto& defaults = UserDefaults::standard();
  // Saved on every disappearance, whether or not anything changed.
  defaults.setObject(kEmojiHistoryKey, Value(history_.encode()));
  defaults.setString(kSenderNameKey, utf8(currentName_));
  defaults.synchronize();
  // The registration goes out again when the name changed.
  NotificationCenter::defaultCenter().post(std::string(kQuarnelSenderChanged));
}

void EmojiViewController::setupEmojiPage(int page) {
  currentPage_ = page;
  UserDefaults::standard().setInteger(kEmojiPageKey, page);
  toolbar_->setSelectedIndex(page == kRecentPage ? kPageCount : page);
  for (auto& v : emojiViews_) v->removeFromSuperview();
  emojiViews_.clear();
  // Copied into a local because the span below points into it, so it must live until the loop has
  // built every view.
  const std::vector<char16_t> recent = history_.codes();
  const std::span<const char16_t> codes = page == kRecentPage ? std::span(recent) : emojiPage(page);

  const double top = page == kRecentPage ? std::trunc(titleLabel_->frame().height) : 0;
  // A scroll height of 312 gives (312 - 24) / 48 = 6 rows on the recent page and 312 / 48,
  // truncated to 6, elsewhere, so 36 emoji fit on each screen page. max keeps at least one row.
  const int rows = std::max(1, static_cast<int>((scrollView_->frame().height - top) / kRowHeight));
  const int perPage = rows * kColumns;
  auto self = std::static_pointer_cast<EmojiViewController>(shared_from_this());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    // With 36 per screen page, index 40 lands on screen page 1 at column 4, row 0. That gives x =
    // 320 + 4 * 53 + 8.83 = 540.83 and y = top + 8.
    const int k = static_cast<int>(i) % perPage, s = static_cast<int>(i) / perPage;
    auto v = std::make_shared<EmojiView>(codes[i], std::weak_ptr<EmojiViewDelegate>(self));
    v->setDragLayer(view());
    v->setFrame({s * kPageWidth + (k % kColumns) * kColumnWidth + kCellX,
                 top + (k / kColumns) * kRowHeight + kCellY, kCellWidth, kCellHeight});
    content_->addSubview(v);
    emojiViews_.push_back(std::move(v));
  }
  // Rounds up: 112 codes make (112 + 35) / 36 = 4 screen pages, and an empty history makes 0.
  screenPages_ = (static_cast<int>(codes.size()) + perPage - 1) / perPage;
  // max keeps content one page wide when there are no screen pages.
  content_->setFrame({0, 0, std::max(1, screenPages_) * kPageWidth, scrollView_->frame().height});
  titleLabel_->setHidden(page != kRecentPage);
  showScreenPage(0);
}

void EmojiViewController::showScreenPage(int screenPage) {
  // Out-of-range requests, such as Previous on the first page, are clamped. With no screen pages
  // the result is 0.
  screenPage_ = std::clamp(screenPage, 0, std::max(0, screenPages_ - 1));
  auto f = content_->frame();
  f.x = -screenPage_ * kPageWidth;
  content_->setFrame(f);
  // The page control is hidden on the recent page.
  const bool paged = currentPage_ != kRecentPage && screenPages_ > 1;
  pageLabel_->setHidden(!paged);
  previousButton_->setHidden(!paged);
  nextButton_->setHidden(!paged);
  previousButton_->setEnabled(screenPage_ > 0);
  nextButton_->setEnabled(screenPage_ + 1 < screenPages_);
  pageLabel_->setText(fmt::format("{} / {}", screenPage_ + 1, screenPages_));
}

double EmojiViewController::textWidth(const std::u16string& text) const {
  return ui::measureText(utf8(text), nameLabel_->font(), 0).width;
}

void EmojiViewController::emojiViewDraggedTo(EmojiView& view, ui::Point point) {
  // From the emoji's superview into the name label.
  const ui::Point inWindow = view.superview()->convertToWindow(point);
  const ui::Point label = nameLabel_->convertToWindow({0, 0});
  // The touch's x, measured from the name label's left edge, which is where the text starts.
  const double x = inWindow.x - label.x;
  double width = 0;
  const std::size_t n = insertionIndex(
      currentName_, x, [this](const std::u16string& t) { return textWidth(t); }, &width);
  auto c = cursor_->frame();
  // The cursor's centre goes at the label's truncated x plus the truncated width of the prefix
  // before the insertion index. A prefix 40 points wide puts it at 56.
  cursor_->setCenter({std::trunc(nameLabel_->frame().x) + width, c.center().y});
  cursor_->setHidden(false);
  currentChar_ = view.code();
  // The preview is rebuilt from currentName_ on every move, so the label never holds more than one
  // dragged emoji.
  const std::u16string preview =
      currentName_.substr(0, n) + std::u16string(1, currentChar_) + currentName_.substr(n);
  // The pick sound plays only when the preview text changes, that is, on the first move and
  // whenever the insertion point moves.
  if (nameLabel_->text() != utf8(preview)) {
    nameLabel_->setText(utf8(preview));
    play("chip2");
  }
}

void EmojiViewController::emojiViewClicked(EmojiView& view) {
  // As a drop after the last letter would.
  currentChar_ = view.code();
  // The label, not currentName_, carries the pending name into emojiViewFinished, which reads it
  // back.
  nameLabel_->setText(utf8(currentName_ + std::u16string(1, currentChar_)));
  emojiViewFinished(&view, true);
}

void EmojiViewController::emojiViewFinished(EmojiView* view, bool result) {
  // A failed drop leaves currentName_ as it was, and updateName below replaces the preview with
  // it.
  if (!result) {
    play("rband3");
  } else if (utf16(nameLabel_->text()).size() > kMaxNameUnits) {
    NetworkClient::showAlertWithMsg(localized(
        "alert-emoji-toolong",
        "Your name can only be up to 30 characters long.\n\nPlease remove some emojis or choose "
        "a shorter name on the Profile tab."));
    play("rband3");
  } else {
    currentName_ = utf16(nameLabel_->text());
    // A null view means a deletion: the history is not touched and "coin3" plays.
    if (view) {
      addCharacter(currentChar_);
      play("chip3");
    } else {
      play("coin3");
    }
  }
  updateName();
  // Hidden on every outcome, so the cursor shows only during a drag.
  cursor_->setHidden(true);
}

void EmojiViewController::addCharacter(char16_t code) {
  QN_CHECK_MAIN_THREAD();
  // Picks from the recent page leave the history as it is.
  if (currentPage_ != kRecentPage) history_.add(code);
  updateName();
}

void EmojiViewController::updateName() {
  nameLabel_->setText(utf8(currentName_));
  // Fades the label in from transparent on every call, including after a failed drop.
  nameLabel_->animate({ui::Animation::Property::Alpha, 0, 1, kFadeInMs});
}

void EmojiViewController::clearEmojis() {
  QN_CHECK_MAIN_THREAD();
  currentName_ = utf16(ContactUtils::stripEmojisFromString(utf8(currentName_)));
  updateName();
  play("coin3");
}

void EmojiViewController::refreshName() {
  const std::string stored = UserDefaults::standard().stringForKey(kSenderNameKey).value_or("");
  // The names are compared without emoji, so a stored name that differs only in emoji keeps the
  // editor's version. A different text replaces currentName_ wholesale, emoji included.
  if (ContactUtils::stripEmojisFromString(stored) ==
      ContactUtils::stripEmojisFromString(utf8(currentName_)))
    return;
  log("Name changed, updating Emoji view");
  currentName_ = utf16(stored);
  updateName();
}

void EmojiViewController::deleteEmojiAtPos(double x) {
  QN_CHECK_MAIN_THREAD();
  const std::u16string shorter =
      deleteEmojiAt(currentName_, x, nameLabel_->frame().height,
                    [this](const std::u16string& t) { return textWidth(t); });
  // When no private-use emoji is near x, nothing changes and no sound plays.
  if (shorter == currentName_) return;
  nameLabel_->setText(utf8(shorter));
  // Commits the label text through the same path as a drop, with the length check and "coin3".
  emojiViewFinished(nullptr, true);
}

void EmojiViewController::play(const std::string& sound) {
  lastSound_ = sound;
  if (MessageAudioController* c = coordinator_ ? coordinator_() : nullptr) c->playSoundNamed(sound);
}

}  // namespace qn
