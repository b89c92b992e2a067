// The renderer mirrors the view tree, fades a background between colours, shows outside text as
// plain text, keeps its list in step with the table, deletes a row the desktop's ways, builds a
// long list's rows as they come into view, answers alerts with the chosen index, and draws a
// sample screen.
#include <QContextMenuEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QVariantAnimation>
#include <set>

#include "Classes/QNHintView.h"
#include "Classes/QNUIShinyButton.h"
#include "Classes/QNUIUtils.h"
#include "QtFixture.h"
#include "platform/ui/Label.h"
#include "platform/ui/MapView.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TabBarController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/TextField.h"
#include "platform/ui/WebView.h"
#include "qt/AddressField.h"
#include "qt/FlipTransition.h"
#include "qt/QtAlertPresenter.h"
#include "qt/TableWidget.h"
#include "qt/ViewWidget.h"

namespace qn::qt {
namespace {

class Names : public ui::TableViewDataSource {
 public:
  std::vector<std::pair<std::string, std::vector<std::string>>> sections;
  int numberOfSections(ui::TableView&) override { return static_cast<int>(sections.size()); }
  int numberOfRows(ui::TableView&, int s) override {
    return static_cast<int>(sections[static_cast<std::size_t>(s)].second.size());
  }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override {
    ui::TableCell c;
    c.style = ui::CellStyle::Subtitle;
    c.text =
        sections[static_cast<std::size_t>(ip.section)].second[static_cast<std::size_t>(ip.row)];
    c.detailText = "2 new messages";
    c.accessory = ui::CellAccessory::DisclosureIndicator;
    return c;
  }
  std::optional<std::string> titleForHeader(ui::TableView&, int s) override {
    return sections[static_cast<std::size_t>(s)].first;
  }
};

// One section of rows, noting every row the table asks for.
class Rows : public ui::TableViewDataSource {
 public:
  std::vector<std::string> texts;
  std::optional<int> animated;  // this row shows a frame animation
  std::set<int> asked;
  int numberOfRows(ui::TableView&, int) override { return static_cast<int>(texts.size()); }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override {
    asked.insert(ip.row);
    ui::TableCell c;
    c.text = texts[static_cast<std::size_t>(ip.row)];
    if (animated == ip.row) {
      c.animationImages = {"spinner.000.png", "spinner.001.png"};
      c.animationCycleMs = 200;
    }
    return c;
  }
};

// Rows whose image is a control, and what the table's delegate heard.
class IconRows : public ui::TableViewDataSource, public ui::TableViewDelegate {
 public:
  std::vector<std::string> heard;
  int numberOfRows(ui::TableView&, int) override { return 2; }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override {
    ui::TableCell c;
    c.style = ui::CellStyle::Subtitle;
    c.text = ip.row == 0 ? "Amy" : "Bea";
    c.imageName = "trust4.png";
    c.imageIsControl = ip.row == 0;
    c.imageHint = "Friend or Block User";
    return c;
  }
  void didSelectRow(ui::TableView&, ui::IndexPath ip) override {
    heard.push_back("row " + std::to_string(ip.row));
  }
  void imageTapped(ui::TableView&, ui::IndexPath ip) override {
    heard.push_back("icon " + std::to_string(ip.row));
  }
};

// Rows that may be deleted but the second, and those the user deleted.
class DeletableRows : public ui::TableViewDataSource {
 public:
  std::vector<int> deleted;
  int numberOfRows(ui::TableView&, int) override { return 3; }
  ui::TableCell cellForRow(ui::TableView&, ui::IndexPath ip) override {
    ui::TableCell c;
    c.text = "row " + std::to_string(ip.row);
    return c;
  }
  bool canEditRow(ui::TableView&, ui::IndexPath ip) override { return ip.row != 1; }
  void commitEditing(ui::TableView&, ui::EditingStyle style, ui::IndexPath ip) override {
    if (style == ui::EditingStyle::Delete) deleted.push_back(ip.row);
  }
};

class PaintCounter : public QObject {
 public:
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

class Renderer : public QtFixture {
 protected:
  // A table of 320 x 400 fed by `source`, shown in the window; its list widget.
  TableWidget* showTable(std::shared_ptr<ui::TableView>& table,
                         std::shared_ptr<ui::TableViewDataSource> source) {
    table = std::make_shared<ui::TableView>();
    table->setFrame({0, 0, 320, 400});
    table->setDataSource(source);
    table->reloadData();
    window->addSubview(table);
    showWindow();
    return dynamic_cast<TableWidget*>(widgetOf(*table));
  }
};

TEST_F(Renderer, OutsideTextIsNeverMarkup) {
  auto label = std::make_shared<ui::Label>();
  label->setFrame({10, 10, 300, 40});
  label->setText("<b>Eve</b> <img src=x>");
  window->addSubview(label);
  showWindow();
  auto* shown = qobject_cast<QLabel*>(widgetOf(*label));
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->textFormat(), Qt::PlainText);
  EXPECT_EQ(shown->text(), "<b>Eve</b> <img src=x>");
}

// A flip shows the view as it was turning away and the view as it is turning in, then leaves
// the view alone.
TEST_F(Renderer, FlipTurnsFromTheOldFaceToTheNewAndEnds) {
  auto panel = std::make_shared<ui::View>();
  panel->setFrame({0, 0, 320, 300});
  auto face = std::make_shared<ui::View>();
  face->setFillsSuperview(true);
  face->setBackgroundColor(ui::Color::rgba(1, 0, 0));
  panel->addSubview(face);
  window->addSubview(panel);
  showWindow();
  QWidget* shown = widgetOf(*panel);
  ASSERT_TRUE(shown);
  // As the map flips in over the list: the old face hidden, the new one added.
  face->setHidden(true);
  auto back = std::make_shared<ui::View>();
  back->setFillsSuperview(true);
  back->setBackgroundColor(ui::Color::rgba(0, 0, 1));
  panel->addSubview(back);
  ui::Animation flip;
  flip.property = ui::Animation::Property::Flip;
  flip.durationMs = 400;
  panel->animate(flip);
  auto* overlay = shown->findChild<FlipTransition*>("flipTransition");
  ASSERT_TRUE(overlay) << "the turn is drawn over the view";
  EXPECT_EQ(overlay->geometry(), shown->rect());
  // Views changing during the turn stay under it.
  auto late = std::make_shared<ui::View>();
  late->setFrame({0, 0, 20, 20});
  panel->addSubview(late);
  renderer->syncNow();
  EXPECT_EQ(shown->children().last(), overlay);
  const QPoint centre = shown->rect().center();
  EXPECT_EQ(overlay->frameAt(0).pixelColor(centre), QColor(Qt::red)) << "the old face first";
  EXPECT_EQ(overlay->frameAt(1).pixelColor(centre), QColor(Qt::blue)) << "the new face last";
  // A quarter of the way the old face is turned, narrower than the view: black shows beside it.
  const QImage turning = overlay->frameAt(0.25);
  EXPECT_EQ(turning.pixelColor(centre), QColor(Qt::red));
  EXPECT_EQ(turning.pixelColor(2, centre.y()), QColor(Qt::black));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown->findChild<QWidget*>("flipTransition"); }, 5000))
      << "gone when the turn is over";
  EXPECT_EQ(shown->grab().toImage().pixelColor(centre), QColor(Qt::blue));
}

// A view's colour changing with an animation: the view holds the end at once, the widget paints
// the way there, a newer fade replaces an older one, and hiding the view ends it.
TEST_F(Renderer, ABackgroundFadesBetweenItsColoursAndEndsOnTheViewsOwn) {
  auto panel = std::make_shared<ui::View>();
  panel->setFrame({0, 0, 320, 300});
  const ui::Color blue = ui::Color::rgba(0, 0, 1);
  panel->setBackgroundColor(blue);
  window->addSubview(panel);
  showWindow();
  auto* shown = dynamic_cast<ViewWidget*>(widgetOf(*panel));
  ASSERT_TRUE(shown);
  const QPoint centre = shown->rect().center();
  // Stopped ones are deleted later, on the loop's next turn.
  auto running = [&] {
    QList<QVariantAnimation*> runs;
    for (auto* run : shown->findChildren<QVariantAnimation*>())
      if (run->state() == QAbstractAnimation::Running) runs.append(run);
    return runs;
  };
  auto fade = [&] {
    ui::Animation a;
    a.property = ui::Animation::Property::Background;
    a.fromColor = ui::Color::white();
    a.toColor = blue;
    a.durationMs = 900;
    panel->animate(a);
    EXPECT_EQ(panel->backgroundColor(), blue);
    const auto runs = running();
    EXPECT_EQ(runs.size(), 1) << "a newer fade replaces the one under way";
    return runs.isEmpty() ? nullptr : runs.first();
  };
  QVariantAnimation* run = fade();
  ASSERT_TRUE(run);
  EXPECT_EQ(shown->grab().toImage().pixelColor(centre), QColor(Qt::white)) << "white first";
  run->setCurrentTime(450);
  const QColor midway = shown->grab().toImage().pixelColor(centre);
  EXPECT_GT(midway.red(), 0) << midway.name().toStdString();
  EXPECT_LT(midway.red(), 255) << midway.name().toStdString();
  EXPECT_EQ(midway.blue(), 255) << midway.name().toStdString();
  run->setCurrentTime(900);
  EXPECT_FALSE(shown->fadingBackground());
  EXPECT_EQ(shown->grab().toImage().pixelColor(centre), QColor(Qt::blue)) << "the view's own";

  // Two flashes half a second apart (the voice changer's double speed), then the overlay hidden.
  fade()->setCurrentTime(450);
  run = fade();
  ASSERT_TRUE(run);
  EXPECT_EQ(shown->grab().toImage().pixelColor(centre), QColor(Qt::white));
  panel->setHidden(true);
  renderer->syncNow();
  EXPECT_FALSE(shown->fadingBackground()) << "nothing left to show";
  EXPECT_TRUE(running().isEmpty());
  panel->setHidden(false);
  renderer->syncNow();
  EXPECT_EQ(shown->grab().toImage().pixelColor(centre), QColor(Qt::blue));
}

TEST_F(Renderer, AlertAnswersWithTheIndexOfTheButtonClicked) {
  showWindow();
  QtAlertPresenter alerts(top);
  std::vector<int> answers;
  for (const char* choice : {"Block", "Cancel"}) {
    Alert a;
    a.title = "<i>Mallory</i>";
    a.buttons = {"Block", "Add", "Cancel"};
    a.cancelButtonIndex = 2;
    a.destructiveButtonIndex = 0;
    a.style = Alert::Style::ActionSheet;
    alerts.show(a, [&](int i) { answers.push_back(i); });
    AlertSheet* box = nullptr;
    ASSERT_TRUE(QTest::qWaitFor([&] { return (box = AlertSheet::shownIn(top)) != nullptr; }));
    for (auto* label : box->findChildren<QLabel*>()) EXPECT_EQ(label->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->title(), "<i>Mallory</i>");
    QPushButton* target = nullptr;
    for (auto* b : box->buttons())
      if (b->text() == choice) target = b;
    ASSERT_TRUE(target);
    target->click();
    QTest::qWait(1);
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  EXPECT_EQ(answers, (std::vector<int>{0, 2}));
}

// A list presented over the window (the group editor's friend list, say) leaves with Escape
// as with its Cancel button, wherever the focus is in it.
TEST_F(Renderer, EscapePressesTheCancelButtonOfThePresentedScreen) {
  auto base = std::make_shared<ui::ViewController>();
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({std::make_shared<ui::NavigationController>(base)});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  showWindow();

  auto list = std::make_shared<ui::ViewController>();
  auto search = std::make_shared<ui::TextField>();
  search->setFrame({0, 0, 320, 40});
  list->view()->addSubview(search);
  int cancelled = 0;
  ui::BarButtonItem cancel;
  cancel.system = ui::BarButtonItem::System::Cancel;
  cancel.action = [&] { ++cancelled; };
  list->setLeftBarButtonItem(cancel);
  base->presentViewController(std::make_shared<ui::NavigationController>(list), false);
  QWidget* field = widgetOf(*search);
  ASSERT_TRUE(field);
  field->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));

  QTest::keyClick(field, Qt::Key_Escape);
  EXPECT_EQ(cancelled, 1);
}

TEST_F(Renderer, ListFollowsTheTableThroughABurst) {
  auto names = std::make_shared<Names>();
  names->sections = {{"A", {"Ann", "Abe"}}, {"B", {"Bob"}}};
  std::shared_ptr<ui::TableView> table;
  auto* widget = showTable(table, names);
  ASSERT_TRUE(widget);
  auto shownRows = [&] {
    renderer->syncNow();
    std::vector<std::string> rows;
    for (int i = 0; i < widget->model().rowCount(); ++i)
      rows.push_back(widget->model().index(i).data().toString().toStdString());
    return rows;
  };
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"A", "Ann", "Abe", "B", "Bob"}));

  table->beginUpdates();
  names->sections = {{"A", {"Abe", "Amy"}}};
  table->deleteRows({{0, 0}, {1, 0}});
  table->deleteSections({1});
  table->insertRows({{0, 1}});
  table->endUpdates();
  EXPECT_EQ(table->inconsistencyCount(), 0);
  EXPECT_EQ(shownRows(), (std::vector<std::string>{"A", "Abe", "Amy"}));
}

// A click on a row's icon that is a control goes to the icon, one beside it to the row; an icon
// that is no control is part of its row.
TEST_F(Renderer, AClickOnAnIconThatIsAControlGoesToTheIconOnly) {
  auto rows = std::make_shared<IconRows>();
  std::shared_ptr<ui::TableView> table;
  auto* widget = showTable(table, rows);
  ASSERT_TRUE(widget);
  table->setDelegate(rows);
  renderer->syncNow();
  QWidget* viewport = widget->list()->viewport();
  auto click = [&](int row, int x) {
    const QRect r = widget->list()->visualRect(widget->model().index(row));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(x, r.center().y()));
    QApplication::processEvents();
  };
  click(0, 20);   // on Amy's icon
  click(0, 150);  // on her name
  click(1, 20);   // on Bea's icon, which is none
  EXPECT_EQ(rows->heard, (std::vector<std::string>{"icon 0", "row 0", "row 1"}));
}

// A phone's swipe-to-delete is, on the desktop, the row's context menu and the Delete key
// (the messages screen's help names both); a row that cannot be deleted offers neither.
TEST_F(Renderer, ARowIsDeletedFromItsContextMenuOrWithTheDeleteKey) {
  auto rows = std::make_shared<DeletableRows>();
  std::shared_ptr<ui::TableView> table;
  auto* widget = showTable(table, rows);
  ASSERT_TRUE(widget);
  QListView* list = widget->list();
  auto centre = [&](int row) { return list->visualRect(widget->model().index(row)).center(); };
  // Right-clicks `row` and notes the items of the menu it opens, choosing `choice` there.
  auto rightClick = [&](int row, const QString& choice) {
    QStringList items;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      poll.stop();
      for (QAction* a : menu->actions()) {
        items << a->text();
        if (a->text() == choice) menu->setActiveAction(a);
      }
      QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start();
    const QPoint at = centre(row);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &event);
    renderer->syncNow();
    return items;
  };
  EXPECT_EQ(rightClick(2, "Delete"), QStringList{"Delete"});
  EXPECT_EQ(rows->deleted, std::vector<int>{2});
  EXPECT_TRUE(rightClick(1, "Delete").isEmpty()) << "no menu for a row that stays";

  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(1));
  QTest::keyClick(list, Qt::Key_Delete);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre(0));
  QTest::keyClick(list, Qt::Key_Delete);
  renderer->syncNow();
  EXPECT_EQ(rows->deleted, (std::vector<int>{2, 0}));
}

// Thousands of rows: the list asks the table for those it draws, keeps them until the table
// reloads or changes (a changed row then shows its new value), and animates a row that
// animates once it is drawn.
TEST_F(Renderer, LongListBuildsTheRowsItDrawsAndRebuildsThemAfterAChange) {
  auto rows = std::make_shared<Rows>();
  for (int i = 0; i < 2000; ++i) rows->texts.push_back("Row " + std::to_string(i));
  std::shared_ptr<ui::TableView> table;
  auto* widget = showTable(table, rows);
  ASSERT_TRUE(widget);
  QListView* list = widget->list();
  auto drawn = [&] {
    renderer->syncNow();
    list->viewport()->grab();
  };
  auto shown = [&](int row) { return widget->model().index(row).data().toString().toStdString(); };

  drawn();
  ASSERT_FALSE(rows->asked.empty());
  EXPECT_EQ(*rows->asked.begin(), 0);
  const int lastInView = list->indexAt(list->viewport()->rect().bottomLeft()).row();
  ASSERT_GT(lastInView, 0);
  EXPECT_LE(*rows->asked.rbegin(), lastInView + 1) << "rows out of view were built";

  rows->texts[1] = "Changed";
  table->reloadRows({{0, 1}});
  drawn();
  EXPECT_EQ(shown(1), "Changed");
  rows->texts[2] = "Changed too";
  table->reloadData();
  drawn();
  EXPECT_EQ(shown(2), "Changed too");

  rows->asked.clear();
  list->scrollToBottom();
  drawn();
  EXPECT_TRUE(rows->asked.count(1999));
  EXPECT_FALSE(rows->asked.count(1000)) << "rows scrolled past were built";
  EXPECT_EQ(shown(1999), "Row 1999");

  // An animated row in view gets its frames drawn in turn: the list repaints by itself.
  rows->animated = 1998;
  table->reloadData();
  renderer->syncNow();
  list->scrollTo(widget->model().index(1998));
  drawn();
  PaintCounter counter;
  list->viewport()->installEventFilter(&counter);
  EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints >= 3; }, 5000));
  list->viewport()->removeEventFilter(&counter);
}

// The panel of a page keeps the page's address on one line, elided in the middle, and hands
// the whole of it to a copy once the person picks it.
TEST_F(Renderer, APagesAddressIsElidedInTheMiddleAndCopiedWhole) {
  auto web = std::make_shared<ui::WebView>();
  web->setFrame({0, 0, 320, 480});
  window->addSubview(web);
  showWindow();
  // Nothing listens there: the load fails at once and the address stays on the panel.
  const std::string url =
      "http://127.0.0.1:1/web/info?userID=100002&cver=0.1.0&locale=en_US"
      "&sessionID=50F1892C-3D9A-4AA4-7E8A-188DF8D74";
  web->loadURL(url);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !web->isLoading(); }));
  auto* address = widgetOf(*web)->findChild<AddressField*>("address");
  ASSERT_NE(address, nullptr);
  const QString whole = QString::fromStdString(url);
  EXPECT_EQ(address->address(), whole);
  address->clearFocus();  // the window may have handed it the focus as its first field
  const QString shown = address->text();
  EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith("http://127.0.0.1")) << shown.toStdString();  // the site
  EXPECT_TRUE(shown.endsWith("D74")) << shown.toStdString();
  EXPECT_TRUE(address->isReadOnly());

  // A click, as in a browser's address bar, takes the whole address.
  QTest::mouseClick(address, Qt::LeftButton, {}, address->rect().center());
  ASSERT_TRUE(QTest::qWaitFor([&] { return address->hasFocus(); }));
  EXPECT_EQ(address->text(), whole);
  EXPECT_EQ(address->selectedText(), whole);
  address->clearFocus();
  EXPECT_EQ(address->text(), shown);
  address->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(address->selectedText(), whole);
}

TEST_F(Renderer, SampleScreenScreenshot) {
  auto names = std::make_shared<Names>();
  names->sections = {{"Friends", {"Ann Example", "Bob Sample"}}, {"Pending", {"Carol Test"}}};
  class ListScreen : public ui::ViewController {
   public:
    explicit ListScreen(std::shared_ptr<Names> n) : names_(std::move(n)) {}
    void loadView() override {
      auto table = std::make_shared<ui::TableView>();
      table->setDataSource(names_);
      table->reloadData();
      auto shiny = std::make_shared<QNUIShinyButton>();
      shiny->setFrame({20, 230, 280, 44});
      shiny->setBackgroundColor(ui::Color::rgba(0.23, 0.35, 0.6));
      shiny->setTitle("Connect");
      shiny->setTitleColor(ui::Color::white());
      table->addSubview(shiny);
      setLoadedView(table);
    }
    std::shared_ptr<Names> names_;
  };
  auto list = std::make_shared<ListScreen>(names);
  list->setTitle("Friends");
  list->setRightBarButtonItem(ui::BarButtonItem{ui::BarButtonItem::System::Add});
  auto nav = std::make_shared<ui::NavigationController>(list);
  auto other = std::make_shared<ui::ViewController>();
  other->setTabBarItem({"Settings", "", std::nullopt});
  nav->setTabBarItem({"Friends", "", "3"});
  auto tabs = std::make_shared<ui::TabBarController>();
  tabs->setViewControllers({nav, other});
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  showWindow();

  auto map = std::make_shared<ui::MapView>();
  map->setFrame({20, 290, 280, 120});
  map->addAnnotation({"1", "Ann", "", {48.85, 2.35}});
  map->addAnnotation({"2", "Bob", "", {48.87, 2.30}});
  map->showAnnotations();
  map->userSelectedAnnotation("1");
  list->view()->addSubview(map);
  QNHintView::showHintWithText("Hold the button and speak.", tabs->tabBar(), 3);
  QNUIUtils::fadeInOverlay(map);
  QTest::qWait(400);  // the fades finish
  renderer->syncNow();

  const QImage shot = top->grab().toImage();
  ASSERT_EQ(shot.size(), QSize(320, 480));
  std::set<QRgb> colours;
  for (int y = 0; y < shot.height(); y += 7)
    for (int x = 0; x < shot.width(); x += 7) colours.insert(shot.pixel(x, y));
  EXPECT_GT(colours.size(), 20u) << "a drawn screen has many colours";
  QDir().mkpath(OMBREL_SCREENSHOT_DIR);
  const QString path = QStringLiteral(OMBREL_SCREENSHOT_DIR "/sample-screen.png");
  ASSERT_TRUE(shot.save(path));
  RecordProperty("screenshot", path.toStdString());
}

}  // namespace
}  // namespace qn::qt
