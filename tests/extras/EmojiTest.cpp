// The emoji name editor: the recent-emoji record, dragging an emoji into the name, removing
// one, the length limit, and a decorated name reaching the server unchanged.
#include <gtest/gtest.h>

#include "Classes/Contact.h"
#include "Classes/IncomingMessage.h"
#include "Classes/NotificationNames.h"
#include "Classes/UserDefaultsKeys.h"
#include "Extras/EmojiHistory.h"
#include "Extras/EmojiName.h"
#include "Extras/EmojiViewController.h"
#include "Operations/RegisterContactOperation.h"
#include "SendFixture.h"

namespace qn {
namespace {

TEST(EmojiHistoryTest, TheRingKeepsEachEmojiOnceAndOverwritesTheOldest) {
  EmojiHistory h;
  h.add(0xE415);
  h.add(0xE415);
  EXPECT_EQ(h.codes(), std::vector<char16_t>{0xE415});
  for (char16_t c = 0xE001; c < 0xE001 + 30; ++c) h.add(c);  // 30 more, all new
  const auto codes = h.codes();
  ASSERT_EQ(codes.size(), 30u);
  EXPECT_EQ(codes[0], 0xE001 + 29) << "the 31st distinct emoji takes slot 0";
  EXPECT_EQ(codes[1], 0xE001);
}

TEST(EmojiHistoryTest, TheRecordRoundTripsAndABadOneStartsEmpty) {
  EmojiHistory h;
  h.add(0xE415);
  h.add(0xE04A);
  const Bytes record = h.encode();
  ASSERT_EQ(record.size(), 72u);
  EXPECT_EQ(record[0], 2);     // index, little-endian
  EXPECT_EQ(record[4], 30);    // max
  EXPECT_EQ(record[8], 0x15);  // first slot: E415
  EXPECT_EQ(record[9], 0xE4);
  EXPECT_EQ(EmojiHistory::decode(record).codes(), h.codes());

  auto withInt = [&](std::size_t at, std::int32_t v) {
    Bytes r = record;
    for (int i = 0; i < 4; ++i) r[at + i] = static_cast<std::uint8_t>(std::uint32_t(v) >> (8 * i));
    return r;
  };
  const struct {
    const char* name;
    Bytes record;
  } bad[] = {{"short", Bytes(record.begin(), record.begin() + 40)},
             {"long",
              [&] {
                Bytes r = record;
                r.push_back(0);
                return r;
              }()},
             {"max 0", withInt(4, 0)},
             {"max 40", withInt(4, 40)},
             {"index -1", withInt(0, -1)}};
  for (const auto& b : bad) {
    EmojiHistory decoded = EmojiHistory::decode(b.record);
    EXPECT_TRUE(decoded.codes().empty()) << b.name;
    decoded.add(0xE001);  // and it works as a fresh one
    EXPECT_EQ(decoded.codes(), std::vector<char16_t>{0xE001}) << b.name;
  }
}

TEST(EmojiPagesTest, FivePagesOfTheirSizesWithEveryCodeOnce) {
  const std::size_t sizes[] = {112, 53, 135, 70, 101};
  std::set<char16_t> seen;
  for (int p = 0; p < 5; ++p) {
    EXPECT_EQ(emojiPage(p).size(), sizes[p]) << p;
    for (char16_t c : emojiPage(p)) {
      EXPECT_TRUE(c >= 0xE001 && c <= 0xE537) << std::hex << int(c);
      EXPECT_TRUE(seen.insert(c).second) << "twice: " << std::hex << int(c);
    }
  }
  EXPECT_EQ(emojiPage(0).front(), 0xE415);
  EXPECT_EQ(emojiPage(4).back(), 0xE537);
}

// Every code point 10 points wide, so positions are easy to name.
class EmojiEditorTest : public test::SendFixture {
 protected:
  void SetUp() override {
    SendFixture::SetUp();
    ui::setTextMeasurer([](const std::string& text, const ui::Font&, double) {
      const auto codePoints =
          std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; });
      return ui::Size{10.0 * static_cast<double>(codePoints), 20};
    });
  }
  void TearDown() override {
    ui::setTextMeasurer(nullptr);
    SendFixture::TearDown();
  }
  std::shared_ptr<EmojiViewController> open(const std::string& name) {
    UserDefaults::standard().setString(kSenderNameKey, name);
    auto screen = std::make_shared<EmojiViewController>([this] { return &controller(); });
    screen->view();
    screen->viewWillAppear(false);
    return screen;
  }
  // The emoji view of `code` on the page shown, and its centre in its superview.
  static EmojiView& emoji(EmojiViewController& screen, char16_t code) {
    for (auto& v : screen.emojiViews())
      if (v->code() == code) return *v;
    throw std::runtime_error("not on the page");
  }
  // The x (in the emoji's superview) that lands `nameX` points into the name's text.
  static double overName(EmojiViewController& screen, EmojiView& v, double nameX) {
    return screen.nameLabel().convertToWindow({0, 0}).x + nameX -
           v.superview()->convertToWindow({0, 0}).x;
  }
};

// A click (a release where the press began) or the keyboard's press adds the emoji at the
// end of the name; a press released elsewhere without a drag adds nothing.
TEST_F(EmojiEditorTest, AClickOrAKeyAddsTheEmojiAtTheEnd) {
  auto screen = open("Alice");
  EmojiView& smile = emoji(*screen, 0xE415);
  const ui::Point start = smile.center();
  smile.touchesBegan(start);
  smile.touchesEnded({start.x + 1, start.y + 1});
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"Alice\uE415"));
  EXPECT_EQ(screen->lastSound(), "chip3");
  EXPECT_EQ(screen->history().codes(), std::vector<char16_t>{0xE415});

  smile.touchesBegan(start);
  smile.touchesEnded({start.x + 40, start.y + 10});  // slid off sideways: no click
  EXPECT_EQ(screen->lastSound(), "rband3");
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"Alice\uE415"));

  emoji(*screen, 0xE415).tap();  // Return or Space on the focused emoji
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"Alice\uE415\uE415"));
}

TEST_F(EmojiEditorTest, DraggingUpInsertsWherePreviewed) {
  auto screen = open("Alice");
  EmojiView& smile = emoji(*screen, 0xE415);
  const ui::Point start = smile.center();

  // Up by more than 2 points starts the drag; over the name's third letter previews there.
  smile.touchesBegan(start);
  smile.touchesMoved({overName(*screen, smile, 25), start.y - 3});
  EXPECT_TRUE(smile.isDragging());
  EXPECT_EQ(screen->nameLabel().text(), utf8(u"Ali\uE415ce"));
  EXPECT_EQ(screen->lastSound(), "chip2");
  EXPECT_FALSE(screen->cursor().isHidden());
  // Back down more than the emoji's height below the start: cancelled.
  smile.touchesMoved({start.x, start.y + 33});
  EXPECT_FALSE(smile.isDragging());
  EXPECT_EQ(screen->lastSound(), "rband3");
  EXPECT_EQ(screen->nameLabel().text(), "Alice");
  // Up again resumes; the release inserts at the last preview, wherever the pointer is.
  smile.touchesMoved({overName(*screen, smile, 5), start.y - 50});
  EXPECT_TRUE(smile.isDragging());
  smile.touchesEnded({0, 0});
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"A\uE415lice"));
  EXPECT_EQ(screen->lastSound(), "chip3");
  EXPECT_TRUE(screen->cursor().isHidden());
  EXPECT_EQ(screen->history().codes(), std::vector<char16_t>{0xE415});
}

// The views that show `title` at `p` (in the window) as the screen draws them: shown, not
// transparent, and inside every view that holds them, since a view clips what it holds.
void collectDrawnAt(ui::View& v, ui::Point p, const std::string& title,
                    std::vector<ui::View*>& out) {
  if (v.isHidden() || v.alpha() <= 0) return;
  const ui::Point origin = v.convertToWindow({0, 0});
  if (!ui::Rect{origin.x, origin.y, v.frame().width, v.frame().height}.contains(p)) return;
  if (auto* b = dynamic_cast<ui::Button*>(&v); b && b->currentTitle() == title) out.push_back(&v);
  for (const auto& child : v.subviews()) collectDrawnAt(*child, p, title, out);
}

TEST_F(EmojiEditorTest, TheDraggedEmojiIsDrawnUnderThePointerUntilItIsDropped) {
  auto screen = open("Alice");
  EmojiView& smile = emoji(*screen, 0xE415);
  const std::string glyph = smile.currentTitle();
  const ui::Point start = smile.center();
  auto drawnAt = [&](ui::Point inGrid) {
    std::vector<ui::View*> out;
    collectDrawnAt(*screen->view(), smile.superview()->convertToWindow(inGrid), glyph, out);
    return out.size();
  };
  smile.touchesBegan(start);
  EXPECT_EQ(drawnAt(start), 1u) << "picked up";
  struct Step {
    const char* name;
    ui::Point at;
  };
  for (const Step& step :
       {Step{"up in the grid", {start.x, start.y - 10}},
        Step{"over the name, above the grid", {overName(*screen, smile, 25), -60}},
        Step{"between the grid and the name", {overName(*screen, smile, 25), -10}}}) {
    SCOPED_TRACE(step.name);
    smile.touchesMoved(step.at);
    EXPECT_EQ(drawnAt(step.at), 1u);
  }
  const ui::Point released{overName(*screen, smile, 25), -10};
  smile.touchesEnded(released);
  EXPECT_EQ(drawnAt(released), 0u) << "dropped: gone from under the pointer";
  EXPECT_EQ(drawnAt(start), 1u) << "back in its place";
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"Ali\uE415ce"));
}

TEST_F(EmojiEditorTest, AnInsertionNeverSplitsAnEmojiTypedElsewhere) {
  // A non-BMP emoji (two UTF-16 units, one code point) typed on the settings screen.
  auto screen = open("A\U0001F600B");
  EmojiView& sun = emoji(*screen, 0xE415);
  sun.touchesBegan(sun.center());
  // 15 points in: inside the pair's one code point (10..20).
  sun.touchesMoved({overName(*screen, sun, 15), sun.center().y - 10});
  sun.touchesEnded({0, 0});
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"A\U0001F600\uE415B"));
}

TEST_F(EmojiEditorTest, ANameOfThirtyUnitsTakesNoMoreEmoji) {
  const std::string thirty(30, 'x');
  auto screen = open(thirty);
  EmojiView& smile = emoji(*screen, 0xE415);
  smile.touchesBegan(smile.center());
  smile.touchesMoved({overName(*screen, smile, 100), smile.center().y - 10});
  smile.touchesEnded({0, 0});
  EXPECT_EQ(utf8(screen->currentName()), thirty);
  EXPECT_EQ(screen->nameLabel().text(), thirty);
  ASSERT_FALSE(env().alerts().history().empty());
  EXPECT_EQ(env().alerts().history().back().message.substr(0, 46),
            "Your name can only be up to 30 characters long");
  EXPECT_EQ(screen->lastSound(), "rband3");
}

TEST_F(EmojiEditorTest, TouchingAnEmojiRemovesItAndClearKeepsTheLetters) {
  auto screen = open(utf8(u"Al\uE415i\uE04Ace"));
  screen->deleteEmojiAtPos(100);  // nowhere near an emoji
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"Al\uE415i\uE04Ace"));
  screen->deleteEmojiAtPos(21);  // the first emoji's left edge is at 20
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"Ali\uE04Ace"));
  EXPECT_EQ(screen->lastSound(), "coin3");
  screen->clearEmojis();
  EXPECT_EQ(utf8(screen->currentName()), "Alice");
}

TEST_F(EmojiEditorTest, TheRecentPageListsWhatWasUsedAndADropFromItKeepsTheHistory) {
  auto screen = open("Bo");
  screen->setupEmojiPage(EmojiViewController::kRecentPage);
  EXPECT_TRUE(screen->emojiViews().empty());
  EXPECT_FALSE(screen->titleLabel().isHidden());
  EXPECT_TRUE(screen->pageLabel().isHidden());

  screen->setupEmojiPage(1);
  EmojiView& sun = emoji(*screen, 0xE04A);
  sun.touchesBegan(sun.center());
  sun.touchesMoved({overName(*screen, sun, 100), sun.center().y - 10});
  sun.touchesEnded({0, 0});
  screen->setupEmojiPage(EmojiViewController::kRecentPage);
  ASSERT_EQ(screen->emojiViews().size(), 1u);
  EmojiView& again = emoji(*screen, 0xE04A);
  const int indexBefore = screen->history().index();
  again.touchesBegan(again.center());
  again.touchesMoved({overName(*screen, again, -5), again.center().y - 10});
  again.touchesEnded({0, 0});
  EXPECT_EQ(utf8(screen->currentName()), utf8(u"\uE04ABo\uE04A"));
  EXPECT_EQ(screen->history().index(), indexBefore);
}

TEST_F(EmojiEditorTest, ADecoratedNameReachesTheServerUnchanged) {
  auto screen = open("Alice");
  EmojiView& smile = emoji(*screen, 0xE415);
  smile.touchesBegan(smile.center());
  smile.touchesMoved({overName(*screen, smile, 100), smile.center().y - 10});
  smile.touchesEnded({0, 0});
  int changed = 0;
  ObserverSet observers;
  observers.add(std::string(kQuarnelSenderChanged), [&](const Notification&) { ++changed; });
  screen->viewDidDisappear(false);
  EXPECT_EQ(changed, 1) << "leaving the screen sends the registration again";
  const std::string stored = *UserDefaults::standard().stringForKey(kSenderNameKey);
  EXPECT_EQ(stored, "Alice\xEE\x90\x95") << "U+E415 as UTF-8, after the letters";

  // The registration the notification leads to, sent to the peer.
  auto op =
      std::make_shared<RegisterContactOperation>(Contact::initWithPrefsPrefix("quarnel_sender"));
  OperationQueue queue("registration", 1);
  queue.addOperation(op);
  ASSERT_TRUE(env().runUntil([&] { return op->isFinished(); }));
  auto registered = peer().state().contacts().registrationFor("alice");
  ASSERT_TRUE(registered);
  EXPECT_EQ(registered->name, stored);
}

}  // namespace
}  // namespace qn
