// The Address Book list over the vCard folder: row details, search, adding a person (refused
// without a name, written as a card with one, then listed and selected), loads on a worker
// that never leave the list behind a change, and the person's page.
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <sstream>

#include "Controllers/NewPersonController.h"
#include "Controllers/QNAlternatePeoplePickerController.h"
#include "Controllers/QNAlternatePersonViewController.h"
#include "PeopleFixture.h"
#include "platform/Analytics.h"
#include "platform/addressbook/MemoryAddressBook.h"
#include "platform/addressbook/VCardAddressBook.h"
#include "platform/ui/NavigationController.h"

namespace qn::test {
namespace {

Person person(std::string first, std::string last, std::vector<std::string> emails,
              std::vector<std::string> phones) {
  Person p;
  p.firstName = std::move(first);
  p.lastName = std::move(last);
  p.emails = std::move(emails);
  p.phones = std::move(phones);
  return p;
}

// Hands out its people as they were when a read began, then holds the reader until let go.
class LatchedAddressBook : public MemoryAddressBook {
 public:
  std::vector<Person> people() const override {
    auto copy = MemoryAddressBook::people();
    std::unique_lock hold(mutex_);
    ++reads_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
    return copy;
  }
  void open() { setOpen(true); }
  void close() { setOpen(false); }
  void waitForReads(int n) const {
    std::unique_lock hold(mutex_);
    changed_.wait(hold, [&] { return reads_ >= n; });
  }
  int reads() const {
    std::lock_guard hold(mutex_);
    return reads_;
  }

 private:
  void setOpen(bool open) {
    std::lock_guard hold(mutex_);
    open_ = open;
    changed_.notify_all();
  }
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  mutable int reads_ = 0;
  bool open_ = false;
};

class PeoplePicker : public PeopleFixture {
 protected:
  void open(std::shared_ptr<AddressBook> book) {
    AddressBook::setShared(std::move(book));
    list = std::make_shared<QNAlternatePeoplePickerController>();
    tabs->setViewControllers({std::make_shared<ui::NavigationController>(list)});
    list->view();
    waitLoaded();
  }
  void waitLoaded() {
    ASSERT_TRUE(env().runUntil([this] { return !list->isLoading(); }));
  }
  void TearDown() override {
    list.reset();
    AddressBook::setShared(nullptr);
    PeopleFixture::TearDown();
  }
  std::vector<std::string> shownNames() {
    std::vector<std::string> names;
    for (int i = 0; i < list->tableView().numberOfRows(0); ++i)
      names.push_back(list->cellForRow(list->tableView(), {0, i}).text);
    return names;
  }
  void search(const std::string& text) { list->searchField().userChangedText(text); }
  std::shared_ptr<QNAlternatePeoplePickerController> list;
};

TEST_F(PeoplePicker, RowsSayWhatEachPersonHasAndSearchNarrowsThem) {
  auto book = std::make_shared<MemoryAddressBook>();
  book->add(person("Ann", "Lee", {"ann@x.org"}, {"+1555001", "+1555002", "+1555003"}));
  book->add(person("Bo", "Berg", {"bo@x.org", "b@y.org"}, {}));
  book->add(person("Cy", "Dahl", {}, {}));
  book->add(person("Dee", "Fox", {}, {"5550009"}));
  book->add(person("", "", {}, {}));  // nothing to name it by: not listed
  open(book);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Ann Lee", "Bo Berg", "Cy Dahl", "Dee Fox"}));
  const std::vector<std::string> details{"ann@x.org, 3 phone numbers", "2 email addresses",
                                         "no contact information", "5550009"};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(list->cellForRow(list->tableView(), {0, i}).detailText,
              details[static_cast<std::size_t>(i)]);

  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"tel", {"Ann Lee", "Dee Fox"}},  // the stored prefix: everyone with a phone
      {"BERG", {"Bo Berg"}},
      {"x.org", {"Ann Lee", "Bo Berg"}},
      {"zzz", {}},
      {"", {"Ann Lee", "Bo Berg", "Cy Dahl", "Dee Fox"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    search(c.text);
    EXPECT_EQ(shownNames(), c.names);
    // Only a search that finds no one says so.
    const auto& footer = list->tableView().tableFooterView();
    auto* line = footer ? dynamic_cast<ui::Label*>(footer->find("noMatches")) : nullptr;
    EXPECT_EQ(line ? line->text() : "", c.names.empty() ? "No results" : "");
  }
  search("fox");
  std::vector<Person> chosen;
  list->onSelectPerson = [&chosen](const Person& p) { chosen.push_back(p); };
  list->tableView().userSelectedRow({0, 0});
  ASSERT_EQ(chosen.size(), 1u);
  EXPECT_EQ(chosen[0].lastName, "Fox") << "the row of the filtered list";
}

// People are listed as a person reads a list (case and accents do not split it) and found
// whatever case or accents the search is typed with.
TEST_F(PeoplePicker, NamesSortAndMatchWithoutCaseOrAccents) {
  auto book = std::make_shared<MemoryAddressBook>();
  book->add(person("Zed", "Old", {"zed@x.org"}, {}));
  book->add(person("Émile", "Zola", {"emile@x.org"}, {}));
  book->add(person("adam", "ant", {"adam@x.org"}, {}));
  book->add(person("Bo", "Berg", {"bo@x.org"}, {}));
  open(book);
  EXPECT_EQ(shownNames(),
            (std::vector<std::string>{"adam ant", "Bo Berg", "Émile Zola", "Zed Old"}));
  for (const char* text : {"émile", "EMILE", "Emile", "ÉMILE"}) {
    SCOPED_TRACE(text);
    search(text);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Émile Zola"});
  }
}

TEST_F(PeoplePicker, AskedToItFocusesItsSearchOnceItHasAppeared) {
  AddressBook::setShared(std::make_shared<MemoryAddressBook>());
  list = std::make_shared<QNAlternatePeoplePickerController>();
  list->activateSearchBar = true;
  auto nav = std::make_shared<ui::NavigationController>(list);
  tabs->setViewControllers({nav});
  waitLoaded();
  EXPECT_TRUE(list->searchField().isEditing());
  EXPECT_FALSE(list->activateSearchBar);
  const auto events = Analytics::shared().recent();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().value("path", ""), "contact-picker");

  // Shown again, it leaves the focus where the user put it.
  list->searchField().resignFirstResponder();
  nav->pushViewController(std::make_shared<ui::ViewController>(), false);
  nav->popViewController(false);
  waitLoaded();
  EXPECT_FALSE(list->searchField().isEditing());
}

TEST_F(PeoplePicker, ANewPersonNeedsANameAndIsWrittenToTheFolderAndSelected) {
  const auto folder = env().dir() / "Contacts";
  auto book = std::make_shared<VCardAddressBook>(folder);
  book->addPerson(person("Zed", "Old", {}, {}));
  open(book);
  std::vector<std::int32_t> changed;
  auto observer = NotificationCenter::defaultCenter().addObserver(
      "kQuarnelAddressBookMayHaveChanged", [&changed](const Notification& n) {
        if (auto* id = n.objectAs<std::int32_t>()) changed.push_back(*id);
      });

  list->navigationItem().right->action();  // "+"
  auto* nav = dynamic_cast<ui::NavigationController*>(tabs->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto* editor = dynamic_cast<NewPersonController*>(nav->topViewController());
  ASSERT_NE(editor, nullptr);
  settle();
  EXPECT_TRUE(editor->field(NewPersonController::kFirstName).isEditing()) << "typing goes there";
  editor->field(NewPersonController::kFirstName).type("  ");
  editor->navigationItem().right->action();  // Save with nothing to name the person by
  ASSERT_EQ(env().alerts().open().size(), 1u);
  EXPECT_EQ(env().alerts().open().front().message,
            "You must include a valid name for the contact.");
  env().alerts().answer(0);
  EXPECT_NE(tabs->presentedViewController(), nullptr) << "the editor stays open";
  EXPECT_TRUE(changed.empty());

  editor->field(NewPersonController::kFirstName).userChangedText("Kim");
  editor->field(NewPersonController::kEmail).type("kim@x.org");
  editor->field(NewPersonController::kLastName).type("Ek; Jr");
  editor->field(NewPersonController::kPhone).type("+46 70 123 45 67");
  editor->navigationItem().right->action();
  env().loop().advance(std::chrono::seconds(1));
  waitLoaded();
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Kim Ek; Jr", "Zed Old"}));
  ASSERT_TRUE(list->tableView().selectedRow());
  EXPECT_EQ(list->tableView().selectedRow()->row, 0);
  ASSERT_EQ(changed.size(), 1u);

  // Another reader of the folder finds the same person under the same record ID.
  VCardAddressBook again(folder);
  auto found = again.personWithRecordID(changed[0]);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->lastName, "Ek; Jr");
  EXPECT_EQ(found->emails, std::vector<std::string>{"kim@x.org"});
  EXPECT_EQ(found->phones, std::vector<std::string>{"+46 70 123 45 67"});
  std::size_t cards = 0;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    ++cards;
    EXPECT_EQ(entry.path().extension(), ".vcf");
    EXPECT_EQ(std::filesystem::status(entry).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  }
  EXPECT_EQ(cards, 2u);
  NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(PeoplePicker, ANewPersonWithAnAddressNoOneCanBeFoundByIsRefusedAsTyped) {
  const auto folder = env().dir() / "Contacts";
  open(std::make_shared<VCardAddressBook>(folder));
  list->navigationItem().right->action();  // "+"
  auto* nav = dynamic_cast<ui::NavigationController*>(tabs->presentedViewController());
  ASSERT_NE(nav, nullptr);
  auto* editor = dynamic_cast<NewPersonController*>(nav->topViewController());
  ASSERT_NE(editor, nullptr);
  editor->view();
  editor->field(NewPersonController::kFirstName).type("Bob");
  struct Case {
    const char *email, *phone;
  };
  // A control character pasted inside would reach the service as part of the address.
  for (const Case& c : {Case{"bob@@example", ""}, Case{"@example.org", ""}, Case{"bob@", ""},
                        Case{"bob.example.org", ""}, Case{"bob@example.org", "555 01"},
                        Case{"bob\n@example.org", ""}, Case{"bob@exam\tple.org", ""}}) {
    SCOPED_TRACE(std::string(c.email) + " / " + c.phone);
    editor->field(NewPersonController::kEmail).userChangedText(c.email);
    editor->field(NewPersonController::kPhone).userChangedText(c.phone);
    editor->navigationItem().right->action();  // Save
    ASSERT_EQ(env().alerts().open().size(), 1u);
    EXPECT_EQ(env().alerts().open().front().message,
              "Please check the address: an email address has the format \"user@domain\", and "
              "a phone number includes the area code.");
    env().alerts().answer(0);
    EXPECT_EQ(tabs->presentedViewController(), nav) << "the editor stays open";
    EXPECT_EQ(editor->field(NewPersonController::kEmail).text(), c.email);
    EXPECT_FALSE(std::filesystem::exists(folder) && !std::filesystem::is_empty(folder))
        << "nothing written";
  }
  // Well formed: saved and closed.
  editor->field(NewPersonController::kEmail).userChangedText("bob@example");
  editor->field(NewPersonController::kPhone).userChangedText("");
  editor->navigationItem().right->action();
  env().loop().advance(std::chrono::seconds(1));
  waitLoaded();
  EXPECT_TRUE(env().alerts().open().empty());
  EXPECT_EQ(tabs->presentedViewController(), nullptr);
  EXPECT_EQ(shownNames(), std::vector<std::string>{"Bob"});
}

TEST_F(PeoplePicker, AChangeDuringALoadBringsExactlyOneMoreLoad) {
  auto book = std::make_shared<LatchedAddressBook>();
  book->add(person("Ann", "Lee", {}, {}));
  AddressBook::setShared(book);
  list = std::make_shared<QNAlternatePeoplePickerController>();
  tabs->setViewControllers({std::make_shared<ui::NavigationController>(list)});
  list->view();
  ASSERT_TRUE(list->isLoading());
  book->waitForReads(1);
  EXPECT_NE(QNUIUtils::overlayFor(list->tableView()), nullptr) << "busy while loading";

  // Two people arrive while the first read is held; each says so.
  for (const char* name : {"Bo", "Cy"}) {
    const auto id = book->add(person(name, "New", {}, {}));
    NotificationCenter::defaultCenter().post("kQuarnelAddressBookMayHaveChanged", id);
  }
  EXPECT_EQ(book->reads(), 1) << "no second load while one runs";
  book->open();
  waitLoaded();
  env().loop().advance(std::chrono::seconds(1));
  waitLoaded();
  EXPECT_EQ(book->reads(), 2);
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Ann Lee", "Bo New", "Cy New"}));
  EXPECT_EQ(QNUIUtils::overlayFor(list->tableView()), nullptr);

  // Once the list is current, a notification reads the book once more, and only once.
  NotificationCenter::defaultCenter().post("kQuarnelAddressBookMayHaveChanged", 1);
  waitLoaded();
  env().loop().advance(std::chrono::seconds(1));
  waitLoaded();
  EXPECT_EQ(book->reads(), 3);
}

// The list comes back from a person's page with a load of its own (the folder may have changed
// meanwhile) while the page announces its edit as it goes: neither may leave the list stale.
TEST_F(PeoplePicker, AChangeAroundTheListsReturnIsShownOnceItIsBack) {
  using std::chrono::seconds;
  auto book = std::make_shared<LatchedAddressBook>();
  book->add(person("Ann", "Lee", {}, {}));
  book->open();
  open(book);
  auto* nav = list->navigationController();
  auto showPage = [&] {
    list->tableView().userTappedAccessory({0, 0});
    env().loop().advance(seconds(1));
    ASSERT_NE(dynamic_cast<QNAlternatePersonViewController*>(nav->topViewController()), nullptr);
  };

  // The book changes, unannounced, while a load started by the last return still runs: the
  // return that follows must not be satisfied by that load's older reading.
  book->close();
  showPage();
  nav->popViewController(true);
  book->waitForReads(2);  // the return's load has taken its copy and is held
  env().loop().advance(seconds(1));
  ASSERT_TRUE(list->isLoading());
  showPage();
  book->add(person("Bo", "New", {}, {}));
  nav->popViewController(true);
  book->open();
  env().loop().advance(seconds(1));
  waitLoaded();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Ann Lee", "Bo New"}));

  // The return's own load has ended, the list is still coming back, and a change is announced.
  showPage();
  nav->popViewController(true);
  waitLoaded();
  const auto cy = book->add(person("Cy", "New", {}, {}));
  NotificationCenter::defaultCenter().post("kQuarnelAddressBookMayHaveChanged", cy);
  env().loop().advance(seconds(1));
  waitLoaded();
  EXPECT_EQ(shownNames(), (std::vector<std::string>{"Ann Lee", "Bo New", "Cy New"}));
}

TEST_F(PeoplePicker, ThePersonPageChoosesAndItsEditsRewriteOnlyTheCardsAddresses) {
  const auto folder = env().dir() / "Contacts";
  std::filesystem::create_directories(folder);
  const std::string other =
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Berg;Bo;;;\r\nEMAIL:bo@x.org\r\nEND:VCARD\r\n"
      "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Dahl;Cy;;;\r\nEND:VCARD\r\n";
  std::ofstream(folder / "two.vcf", std::ios::binary)
      << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nNOTE:met at the\r\n  fair\r\n"
         "item1.EMAIL;TYPE=work:ann@x.org\r\nTEL:+1555\r\n 001\r\nADR:;;1 Main St;;;;\r\n"
         "END:VCARD\r\n"
      << other;
  open(std::make_shared<VCardAddressBook>(folder));
  ASSERT_EQ(shownNames(), (std::vector<std::string>{"Ann Lee", "Bo Berg", "Cy Dahl"}));
  std::vector<std::int32_t> changed;
  auto observer = NotificationCenter::defaultCenter().addObserver(
      "kQuarnelAddressBookMayHaveChanged", [&changed](const Notification& n) {
        if (auto* id = n.objectAs<std::int32_t>()) changed.push_back(*id);
      });
  std::vector<std::string> chosen;
  list->onSelectPerson = [&chosen](const Person& p) { chosen.push_back(p.firstName); };
  auto* nav = list->navigationController();
  auto pageOnTop = [nav] {
    return dynamic_cast<QNAlternatePersonViewController*>(nav->topViewController());
  };

  // Without detailOnSelect a row chooses at once and the detail button opens the page.
  struct Case {
    bool detailOnSelect, tapRow;
    const char* button;  // nullptr: chosen at once, no page
  };
  const Case cases[] = {
      {false, true, nullptr}, {false, false, "Select This Contact"}, {true, true, "This Is Me!"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button ? c.button : "row");
    chosen.clear();
    list->detailOnSelect = c.detailOnSelect;
    if (c.tapRow)
      list->tableView().userSelectedRow({0, 1});
    else
      list->tableView().userTappedAccessory({0, 1});
    env().loop().advance(std::chrono::seconds(1));
    if (!c.button) {
      EXPECT_EQ(chosen, std::vector<std::string>{"Bo"});
      EXPECT_EQ(pageOnTop(), nullptr);
      continue;
    }
    auto* page = pageOnTop();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(chosen.empty());
    ASSERT_FALSE(nav->isToolbarHidden());
    ASSERT_EQ(page->toolbarItems().size(), 2u);
    EXPECT_EQ(page->toolbarItems()[1].title, c.button);
    page->toolbarItems()[1].action();
    EXPECT_EQ(chosen, std::vector<std::string>{"Bo"});
    nav->popViewController(true);
    env().loop().advance(std::chrono::seconds(1));
    EXPECT_TRUE(nav->isToolbarHidden());
  }
  EXPECT_TRUE(changed.empty()) << "only an edited person is announced";

  // Outside editing a section without addresses has no heading; with none at all, the page says
  // so. Editing shows both sections with their blanks.
  struct Shown {
    bool email, phone, nothing;
    bool operator==(const Shown&) const = default;
  };
  auto shown = [](QNAlternatePersonViewController& p) {
    auto visible = [&p](const std::string& text) {
      for (const auto& v : p.view()->subviews())
        if (auto* l = dynamic_cast<ui::Label*>(v.get()); l && l->text() == text)
          return !l->isHidden();
      return false;
    };
    return Shown{visible("email"), visible("phone"), visible("no contact information")};
  };
  struct Page {
    int row;
    Shown reading;
  };
  for (const Page& c : {Page{1, {true, false, false}}, Page{2, {false, false, true}}}) {
    SCOPED_TRACE(c.row);
    list->tableView().userTappedAccessory({0, c.row});
    env().loop().advance(std::chrono::seconds(1));
    auto* p = pageOnTop();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(shown(*p), c.reading);
    p->setEditing(true);
    EXPECT_EQ(shown(*p), (Shown{true, true, false}));
    p->setEditing(false);
    EXPECT_EQ(shown(*p), c.reading);
    nav->popViewController(true);
    env().loop().advance(std::chrono::seconds(1));
  }
  waitLoaded();
  changed.clear();  // entering editing counts as an edit, as for any page

  // Editing Ann: one address changed, a phone added, the rest of her card and file kept.
  list->detailOnSelect = false;
  list->tableView().userTappedAccessory({0, 0});
  env().loop().advance(std::chrono::seconds(1));
  auto* page = pageOnTop();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->emailFields().size(), 2u);  // the address and a blank
  EXPECT_TRUE(page->emailFields()[0]->isHidden()) << "plain text outside editing";
  page->navigationItem().right->action();  // Edit
  EXPECT_FALSE(page->emailFields()[1]->isHidden()) << "a blank for a new address";
  page->emailFields()[0]->userChangedText("ann@y.org");
  page->phoneFields()[1]->userChangedText(" +1555002 ");
  page->navigationItem().right->action();  // Done
  page->navigationItem().right->action();  // Edit again: a new blank for one more phone
  ASSERT_EQ(page->phoneFields().size(), 3u);
  EXPECT_TRUE(page->phoneFields()[2]->text().empty());
  page->navigationItem().right->action();  // Done, nothing changed
  const auto annID = page->person().recordID;
  nav->popViewController(true);
  env().loop().advance(std::chrono::seconds(1));
  waitLoaded();
  EXPECT_EQ(changed, std::vector<std::int32_t>{annID});
  EXPECT_EQ(list->cellForRow(list->tableView(), {0, 0}).detailText, "ann@y.org, 2 phone numbers");

  std::ifstream in(folder / "two.vcf", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(),
            "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nNOTE:met at the\r\n  fair\r\n"
            "ADR:;;1 Main St;;;;\r\nEMAIL:ann@y.org\r\nTEL:+1555001\r\nTEL:+1555002\r\n"
            "END:VCARD\r\n" +
                other);
  VCardAddressBook again(folder);
  ASSERT_TRUE(again.personWithRecordID(annID));
  EXPECT_EQ(again.personWithRecordID(annID)->phones,
            (std::vector<std::string>{"+1555001", "+1555002"}));
  NotificationCenter::defaultCenter().removeObserver(observer);
}

}  // namespace
}  // namespace qn::test
