// How the renderer lays out text: long single lines lose whole letters, not half of one; a
// bar's title sits in the bar's middle; list titles line up whether a row has an image or
// not; system toolbar items look like their neighbours; controls use the app's type sizes.
#include <QLabel>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QToolButton>

#include "QtFixture.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Controls.h"
#include "platform/ui/Label.h"
#include "platform/ui/TableView.h"
#include "qt/BarWidgets.h"
#include "qt/TableWidget.h"
#include "qt/TypeScale.h"

namespace qn::qt {
namespace {

// Rows with a title each; the rows named in `images` show that image.
class TitledRows : public ui::TableViewDataSource {
 public:
  std::vector<std::pair<std::string, std::string>> rows;  // title, image
  int numberOfRows(ui::TableView&, int) override { return static_cast<int>(rows.size()); }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override {
    ui::TableCell c;
    c.text = rows[static_cast<std::size_t>(ip.row)].first;
    c.imageName = rows[static_cast<std::size_t>(ip.row)].second;
    return c;
  }
};

class RendererLook : public QtFixture {
 protected:
  // A list of `rows` filling most of the window, shown.
  TableWidget* showTable(std::shared_ptr<TitledRows> rows) {
    table = std::make_shared<ui::TableView>();
    table->setFrame({0, 0, 320, 300});
    table->setDataSource(std::move(rows));
    table->reloadData();
    window->addSubview(table);
    showWindow();
    return dynamic_cast<TableWidget*>(widgetOf(*table));
  }
  std::shared_ptr<ui::TableView> table;
};

TEST_F(RendererLook, OneLineTooLongLosesWholeLettersAndKeepsItsFullText) {
  const std::string name = "Alice Wonderland-Longname-Smithson of the Far Far Away Kingdom";
  auto label = std::make_shared<ui::Label>();
  label->setFrame({10, 10, 150, 30});
  label->setNumberOfLines(1);
  label->setText(name);
  window->addSubview(label);
  showWindow();
  auto* shown = qobject_cast<QLabel*>(widgetOf(*label));
  ASSERT_TRUE(shown);
  const QString text = shown->text();
  ASSERT_TRUE(text.endsWith(QChar(0x2026))) << text.toStdString();
  EXPECT_TRUE(QString::fromStdString(name).startsWith(text.chopped(1))) << text.toStdString();
  EXPECT_LE(shown->fontMetrics().horizontalAdvance(text), shown->contentsRect().width());
  EXPECT_EQ(shown->accessibleName().toStdString(), name);

  // Room again: the whole text comes back.
  label->setFrame({10, 10, 300 * 4, 30});
  EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(*label))->text().toStdString(), name);
}

TEST_F(RendererLook, BarTitleIsCentredWhateverTheButtonsBesideIt) {
  auto bar = std::make_shared<ui::NavigationBar>();
  bar->setFrame({0, 0, 320, 44});
  window->addSubview(bar);
  showWindow();
  for (const auto& back :
       {std::optional<std::string>("Conversations"), std::optional<std::string>()}) {
    ui::NavigationItem item;
    item.title = "Bob";
    bar->show(item, back);
    QWidget* shown = widgetOf(*bar);
    ASSERT_TRUE(shown);
    QApplication::processEvents();
    QLabel* title = nullptr;
    for (auto* l : shown->findChildren<QLabel*>())
      if (l->text() == "Bob") title = l;
    ASSERT_TRUE(title) << "with a back button: " << back.has_value();
    EXPECT_NEAR(title->geometry().center().x(), shown->width() / 2, 1)
        << "with a back button: " << back.has_value();
    EXPECT_TRUE(title->alignment() & Qt::AlignHCenter);
  }
}

// A title too wide for the middle moves aside of the buttons before it loses a letter; only
// what does not fit between them is cut.
TEST_F(RendererLook, BarTitleIsElidedOnlyWhenItDoesNotFitBesideTheButtons) {
  struct Case {
    const char* name;
    std::optional<std::string> back;
    bool rightButton;
    std::string title;
    bool whole;
  };
  const Case cases[] = {
      {"beside a back button", "Conversations", false, "Bob Example", true},
      {"beside a right button", std::nullopt, true, "Default Sound Choice", true},
      {"longer than the bar", "Conversations", true,
       "Bob Example-Longname of the Far Far Away Kingdom", false},
  };
  auto bar = std::make_shared<ui::NavigationBar>();
  bar->setFrame({0, 0, 320, 44});
  window->addSubview(bar);
  showWindow();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui::NavigationItem item;
    item.title = c.title;
    if (c.rightButton) item.right = ui::BarButtonItem{.title = "Choose a Tone"};
    bar->show(item, c.back);
    QWidget* shown = widgetOf(*bar);
    ASSERT_TRUE(shown);
    QApplication::processEvents();
    QLabel* title = nullptr;
    for (auto* l : shown->findChildren<QLabel*>())
      if (l->accessibleName().toStdString() == c.title) title = l;
    ASSERT_TRUE(title);
    EXPECT_EQ(title->text().toStdString() == c.title, c.whole) << title->text().toStdString();
    EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->width());
    for (auto* button : shown->findChildren<QToolButton*>())
      if (button->isVisibleTo(shown))
        EXPECT_FALSE(button->geometry().intersects(title->geometry()))
            << button->text().toStdString();
  }
}

TEST_F(RendererLook, ListTitlesLineUpWithAndWithoutAnImage) {
  auto rows = std::make_shared<TitledRows>();
  // A white image: the first dark pixel of a row is its title's first letter.
  rows->rows = {{"Bob", ""}, {"Bob", "star-icon.png"}, {"Bob", ""}};
  auto* widget = showTable(rows);
  ASSERT_TRUE(widget);
  const QImage shot = widget->list()->viewport()->grab().toImage();
  std::vector<int> starts;
  for (int row = 0; row < 3; ++row) {
    const QRect r = widget->list()->visualRect(widget->model().index(row));
    int first = -1;
    for (int x = r.left(); x < r.right() && first < 0; ++x)
      for (int y = r.top() + 4; y < r.bottom() - 4 && first < 0; ++y)
        if (QColor(shot.pixel(x, y)).lightness() < 100) first = x;
    starts.push_back(first);
  }
  ASSERT_GT(starts[0], 0);
  EXPECT_EQ(starts[0], starts[1]) << "the title of the row with an image moved";
  EXPECT_EQ(starts[2], starts[1]);
}

TEST_F(RendererLook, ExportAndDeleteShowAnIconAndAWordLikeTheirNeighbours) {
  auto toolbar = std::make_shared<ui::Toolbar>();
  toolbar->setFrame({0, 0, 320, 44});
  ui::BarButtonItem trash, favorite, share;
  trash.system = ui::BarButtonItem::System::Trash;
  favorite.image = "star-icon.png";
  favorite.title = "Favorite";
  share.system = ui::BarButtonItem::System::Action;
  share.accessibilityLabel = "Export";
  toolbar->setItems({trash, favorite, share});
  window->addSubview(toolbar);
  showWindow();
  QWidget* shown = widgetOf(*toolbar);
  ASSERT_TRUE(shown);
  std::vector<QToolButton*> buttons;  // those of earlier syncs are hidden, on their way out
  for (auto* b : shown->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    if (b->isVisibleTo(shown)) buttons.push_back(b);
  ASSERT_EQ(buttons.size(), 3u);
  std::vector<std::string> words;
  for (auto* b : buttons) {
    words.push_back(b->text().toStdString());
    EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
    EXPECT_EQ(b->toolButtonStyle(), Qt::ToolButtonTextUnderIcon) << b->text().toStdString();
    EXPECT_EQ(b->font().pixelSize(), buttons[1]->font().pixelSize()) << b->text().toStdString();
  }
  EXPECT_EQ(words, (std::vector<std::string>{"Delete", "Favorite", "Export"}));
}

TEST_F(RendererLook, SegmentsUseTheAppsTypeSize) {
  auto segments = std::make_shared<ui::SegmentedControl>();
  segments->setFrame({10, 10, 300, 36});
  segments->setTitles({"Low", "Medium", "High"});
  window->addSubview(segments);
  showWindow();
  QWidget* shown = widgetOf(*segments);
  ASSERT_TRUE(shown);
  const auto buttons = shown->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 3);
  for (auto* b : buttons) EXPECT_EQ(b->font().pixelSize(), type::kBody * renderer->scale());
}

// Only the chosen segment is tinted: the one chosen before, or focused, looks like the rest.
TEST_F(RendererLook, OnlyTheChosenSegmentIsTinted) {
  auto segments = std::make_shared<ui::SegmentedControl>();
  segments->setFrame({10, 10, 300, 36});
  segments->setTitles({"Low", "Medium", "High"});
  segments->setSelectedIndex(0);
  window->addSubview(segments);
  showWindow();
  QWidget* shown = widgetOf(*segments);
  ASSERT_TRUE(shown);
  auto buttons = shown->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 3);
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  auto middleOf = [&](QToolButton* b) {
    renderer->syncNow();
    const QImage face = b->grab().toImage();
    return QColor(face.pixel(face.width() / 2, 3));
  };
  const QColor chosen = middleOf(buttons[0]);
  const QColor plain = middleOf(buttons[1]);
  EXPECT_NE(chosen, plain);
  buttons[0]->setFocus(Qt::OtherFocusReason);
  segments->setSelectedIndex(2);
  EXPECT_EQ(middleOf(buttons[0]), plain) << "Low keeps no tint";
  EXPECT_EQ(middleOf(buttons[2]), chosen);
}

// The emoji screen's categories: every icon from the colour emoji font at one size, and the
// word beside them gets the room it needs.
TEST_F(RendererLook, PictureSegmentsShareOneEmojiFontAndLeaveWordsTheirRoom) {
  auto segments = std::make_shared<ui::SegmentedControl>();
  segments->setFrame({8, 60, 304, 34});
  segments->setTitles(
      {"\U0001F604", "\U0001F338", "\U0001F514", "\U0001F697", "\U0001F523", "Recent"});
  window->addSubview(segments);
  showWindow();
  auto buttons = widgetOf(*segments)->findChildren<QToolButton*>();
  ASSERT_EQ(buttons.size(), 6);
  std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(buttons[i]->font().families().value(0), "Noto Color Emoji") << i;
    EXPECT_EQ(buttons[i]->font().pixelSize(), buttons[0]->font().pixelSize()) << i;
  }
  auto* recent = buttons[5];
  EXPECT_GE(recent->width(), recent->fontMetrics().horizontalAdvance("Recent"));
}

// The picker's five tabs keep their titles bold, as the main tabs are, at the window's
// scale; only a bar too narrow for bold at all falls back to regular.
TEST(TabTitles, StayBoldWhenFiveShareTheBar) {
  const struct {
    const char* name;
    double scale;
    bool bold;
  } cases[] = {{"the desktop's scale", 1.5, true}, {"a phone's width", 1.0, true}};
  for (const auto& c : cases) {
    auto bar = std::make_shared<ui::TabBar>();
    bar->setItems({{"Friends", "", {}},
                   {"Address Book", "", {}},
                   {"Facebook", "", {}},
                   {"Twitter", "", {}},
                   {"My Groups", "", {}}});
    TabBarWidget widget(bar, c.scale);
    widget.resize(static_cast<int>(320 * c.scale), static_cast<int>(49 * c.scale));
    const QFont font = widget.titleFont(QFont());
    EXPECT_EQ(font.bold(), c.bold) << c.name;
    EXPECT_LE(QFontMetricsF(font).horizontalAdvance("Address Book"), widget.tabRect(1).width() - 4)
        << c.name;
  }
}

// A list scrolls with a slim bar: no arrow buttons.
TEST_F(RendererLook, ListsScrollWithASlimBarWithoutArrows) {
  auto rows = std::make_shared<TitledRows>();
  for (int i = 0; i < 40; ++i) rows->rows.push_back({"Tone " + std::to_string(i), ""});
  auto* list = showTable(rows)->list();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_LE(bar->width(), static_cast<int>(10 * renderer->scale()));
  QStyleOptionSlider option;
  option.initFrom(bar);
  option.orientation = Qt::Vertical;
  option.minimum = bar->minimum();
  option.maximum = bar->maximum();
  EXPECT_LE(bar->style()
                ->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, bar)
                .height(),
            0);
}

}  // namespace
}  // namespace qn::qt
