#pragma once
// The emoji name editor: the display name at the top, pages of emoji below (five pages of
// the carrier's private-use emoji codes and a page of recently used ones). An emoji dragged
// up into the name is inserted where the cursor shows; touching an emoji in the name removes
// it; the Clear button removes them all. The name is stored under "quarnel_sender_name" when
// the screen goes away, and "kQuarnelSenderChanged" sends the registration again when it
// changed. Main thread only.
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "Extras/EmojiHistory.h"
#include "Extras/EmojiView.h"
#include "platform/NotificationCenter.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/ViewController.h"

namespace qn {

class MessageAudioController;

// Page 0 to 4 of emoji codes (112, 53, 135, 70 and 101 of them).
std::span<const char16_t> emojiPage(int page);

class EmojiViewController : public ui::ViewController, public EmojiViewDelegate {
 public:
  using CoordinatorSource = std::function<MessageAudioController*()>;
  explicit EmojiViewController(CoordinatorSource coordinator = {});

  static constexpr int kRecentPage = -1;
  static constexpr double kPageWidth = 320, kRowHeight = 48;

  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  void setupEmojiPage(int page);
  void showScreenPage(int screenPage);
  void addCharacter(char16_t code);
  void updateName();
  void clearEmojis();
  void refreshName();
  void deleteEmojiAtPos(double x);

  void emojiViewDraggedTo(EmojiView& view, ui::Point point) override;
  void emojiViewClicked(EmojiView& view) override;
  void emojiViewFinished(EmojiView* view, bool result) override;

  const std::u16string& currentName() const { return currentName_; }
  int currentPage() const { return currentPage_; }
  int screenPages() const { return screenPages_; }
  const EmojiHistory& history() const { return history_; }
  // The emoji views of the page shown (all its screen pages).
  std::vector<std::shared_ptr<EmojiView>> emojiViews() const { return emojiViews_; }
  EmojiNameLabel& nameLabel() { return *nameLabel_; }
  ui::View& cursor() { return *cursor_; }
  ui::Label& titleLabel() { return *titleLabel_; }
  ui::SegmentedControl& toolbar() { return *toolbar_; }
  ui::Label& pageLabel() { return *pageLabel_; }
  // The last sound played ("chip2" pick, "chip3" place, "rband3" fail, "coin3" trash).
  const std::string& lastSound() const { return lastSound_; }

 private:
  void play(const std::string& sound);
  double textWidth(const std::u16string& text) const;

  CoordinatorSource coordinator_;
  std::u16string currentName_;
  int currentPage_ = 0, screenPages_ = 0, screenPage_ = 0;
  char16_t currentChar_ = 0;
  EmojiHistory history_;
  std::string lastSound_;
  ObserverSet observers_;
  std::shared_ptr<EmojiNameLabel> nameLabel_;
  std::shared_ptr<ui::View> cursor_, scrollView_, content_;
  std::shared_ptr<ui::Label> titleLabel_, pageLabel_;
  std::shared_ptr<ui::SegmentedControl> toolbar_;  // one segment per page, the recent page last
  std::shared_ptr<ui::Button> previousButton_, nextButton_;
  std::vector<std::shared_ptr<EmojiView>> emojiViews_;
};

}  // namespace qn
