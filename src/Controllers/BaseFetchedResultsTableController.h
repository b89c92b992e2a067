#pragma once
// The base of every list screen whose rows are stored objects: it owns one results controller
// over the main context, answers the table's counts from it, applies its change reports to
// the table (row by row, or as one reload in mass-update mode), shows a help text while the
// list is empty, and forgets the selected object when that object is deleted. Main thread.
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>

#include "Classes/MainAppDelegate.h"
#include "Controllers/HelpView.h"
#include "Operations/ReportErrorOperation.h"
#include "platform/RunLoop.h"
#include "platform/store/FetchedResultsController.h"
#include "platform/ui/TableView.h"
#include "platform/ui/ViewController.h"

namespace qn {

template <class T>
class BaseFetchedResultsTableController : public ui::ViewController,
                                          public ui::TableViewDataSource,
                                          public ui::TableViewDelegate,
                                          public store::FetchedResultsController<T>::Delegate {
 public:
  using Results = store::FetchedResultsController<T>;

  ~BaseFetchedResultsTableController() override {
    if (observed_ && observer_) observed_->removeChangeObserver(observer_);
  }

  void loadView() override {
    auto table = std::make_shared<ui::TableView>();
    table->setFrame({0, 0, 320, 460});
    auto self = std::static_pointer_cast<BaseFetchedResultsTableController>(shared_from_this());
    table->setDataSource(std::static_pointer_cast<ui::TableViewDataSource>(self));
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self));
    table_ = table;
    setLoadedView(table);
    table->reloadData();
    updateHelpText();
  }

  ui::TableView& tableView() {
    view();
    return *table_;
  }

  // The context: on first use the application's main context, whose changes are then watched
  // for the selection. A context set explicitly is not watched.
  store::ObjectContext* managedObjectContext() {
    if (!context_) {
      context_ = MainAppDelegate::shared().managedObjectContext();
      if (context_) {
        observed_ = context_;
        observer_ = context_->addChangeObserver(
            [this](const store::ChangeSet& c) { managedObjectContextDidChange(c); });
      }
    }
    return context_;
  }
  void setManagedObjectContext(store::ObjectContext* context) { context_ = context; }

  // Made, fetched and described on first use.
  Results* fetchedResultsController() {
    if (!results_) {
      results_ = newFetchedResultsController();
      if (!results_) return nullptr;
      store::StoreError error;
      if (!results_->performFetch(&error))
        reportNonFatal(fmt::format("Could not fetch table view: {}", error.text()));
      updateHelpText();
    }
    return results_.get();
  }
  void setFetchedResultsController(std::unique_ptr<Results> results) {
    results_ = std::move(results);
  }

  // The subclass's fetch over managedObjectContext(), with this controller as its delegate.
  virtual std::unique_ptr<Results> newFetchedResultsController() = 0;
  // The help shown while the list is empty; none: no footer.
  virtual std::optional<std::string> textWhenEmpty() { return std::nullopt; }

  virtual void updateHelpText() {
    if (!table_) return;
    auto* results = results_.get();
    const bool empty = !results || results->fetchedObjectList().empty();
    std::optional<std::string> text = empty ? textWhenEmpty() : std::nullopt;
    table_->setTableFooterView(text ? createHelpViewWithText(*text) : nullptr);
  }

  // Fetches again on the main thread (handed over without waiting from elsewhere).
  void refreshData() {
    if (!isMainThread()) {
      post([](BaseFetchedResultsTableController& self) { self.refreshData(); });
      return;
    }
    if (auto* results = fetchedResultsController()) {
      store::StoreError error;
      if (results->performFetch(&error)) {
        if (table_) table_->reloadData();
      } else {
        reportNonFatal(fmt::format("Could not fetch table view: {}", error.text()));
      }
    }
    updateHelpText();
  }

  // Drops the results; the next use builds and fetches new ones.
  void invalidateResults() {
    if (!isMainThread()) {
      post([](BaseFetchedResultsTableController& self) { self.invalidateResults(); });
      return;
    }
    results_.reset();
  }

  void beginMassUpdate() { massUpdate = true; }
  void endMassUpdate() { massUpdate = false; }
  void dismiss() { dismissViewController(true); }
  std::shared_ptr<ui::View> createHelpViewWithText(const std::string& text) {
    return makeHelpView(text, table_ ? table_->frame().width : 320);
  }
  void didReceiveMemoryWarning() override {
    ui::ViewController::didReceiveMemoryWarning();
    invalidateResults();
  }

  std::optional<store::ObjectID> selectedObject() const { return selected_; }
  void setSelectedObject(std::optional<store::ObjectID> id) { selected_ = std::move(id); }

  // Table data source.
  int numberOfSections(ui::TableView&) override {
    auto* results = fetchedResultsController();
    if (results && isSectioned(*results)) return static_cast<int>(results->numberOfSections());
    return 1;  // a list without sections always shows one, empty or not
  }
  int numberOfRows(ui::TableView&, int section) override {
    auto* results = fetchedResultsController();
    if (!results || section < 0 || static_cast<std::size_t>(section) >= results->numberOfSections())
      return 0;
    return static_cast<int>(results->numberOfObjects(static_cast<std::size_t>(section)));
  }

  // Results-controller delegate.
  void controllerWillChangeContent(Results&) override {
    if (massUpdate || !table_) return;
    sectionInsertCount = 0;
    table_->beginUpdates();
  }

  void didChangeSection(Results& results, std::size_t index, store::ChangeType type) override {
    if (massUpdate || !table_) return;
    const int i = static_cast<int>(index);
    // A list without a section key is pinned to one section: its first insert and last
    // delete of section 0 change nothing in the table. A sectioned list applies them all, or
    // deleting its last row would leave a section the results no longer have.
    const bool pinned = !isSectioned(results) && i == 0 && table_->numberOfSections() == 1;
    if (type == store::ChangeType::Delete && !pinned) {
      table_->deleteSections({i});
      --sectionInsertCount;
    } else if (type == store::ChangeType::Insert && !pinned) {
      table_->insertSections({i});
      ++sectionInsertCount;
    }
  }

  void didChangeObject(Results& results, T* object, std::optional<store::IndexPath> from,
                       store::ChangeType type, std::optional<store::IndexPath> to) override {
    if (massUpdate || !table_) return;
    switch (type) {
      case store::ChangeType::Insert:
        if (to) table_->insertRows({path(*to)});
        break;
      case store::ChangeType::Delete:
        if (from) table_->deleteRows({path(*from)});
        break;
      case store::ChangeType::Update:
        if (!from) break;
        if (!isSectioned(results)) {
          table_->reloadRows({path(*from)});
          break;
        }
        sectionValueChanged(results, object, *from, to);
        break;
      case store::ChangeType::Move:
        move(results, *from, to);
        break;
    }
  }

  void controllerDidChangeContent(Results&) override {
    if (!table_) return;
    if (massUpdate)
      table_->reloadData();
    else
      table_->endUpdates();
    updateHelpText();
  }

  // Forgets the selection when its object is deleted.
  void managedObjectContextDidChange(const store::ChangeSet& changes) {
    if (!selected_) return;
    for (auto* deleted : changes.deleted)
      if (deleted && deleted->objectID() == *selected_) selected_.reset();
  }

  int sectionInsertCount = 0;
  bool massUpdate = false;

 private:
  static bool isSectioned(const store::ResultsController& r) {
    return !r.sectionNameKeyPath().empty();
  }
  static ui::IndexPath path(const store::IndexPath& p) {
    return {static_cast<int>(p.section), static_cast<int>(p.row)};
  }
  bool sectionsMatch(const store::ResultsController& r) const {
    return table_->numberOfSections() + sectionInsertCount ==
           static_cast<int>(r.numberOfSections());
  }

  void post(void (*call)(BaseFetchedResultsTableController&)) {
    std::weak_ptr<ui::ViewController> weak = weak_from_this();
    RunLoop::main().post([weak, call] {
      if (auto self = weak.lock()) call(static_cast<BaseFetchedResultsTableController&>(*self));
    });
  }

  // An update in a sectioned list: only a changed section value moves the row. The object
  // is the one given with the report, not whatever now sits at the old path.
  void sectionValueChanged(Results& results, T* object, store::IndexPath from,
                           std::optional<store::IndexPath> to) {
    if (!object) return;
    const std::string& key = results.sectionNameKeyPath();
    // Our section keys are attributes of the listed object itself.
    const std::string last = key.substr(key.rfind('.') + 1);
    const Value& now = object->valueForKey(last);
    if (now == object->committedValueForKey(last)) return;
    if (sectionsMatch(results)) {
      move(results, from, to);
      return;
    }
    // The section named by the new value is the one the results now hold the object in.
    const auto now_at = results.indexPathOf(object);
    if (!now_at) return;
    const int si = static_cast<int>(now_at->section);
    if (!(si == 0 && table_->numberOfSections() == 1 && table_->numberOfRows(0) == 0)) {
      table_->insertSections({si});
      ++sectionInsertCount;
    }
    move(results, from, store::IndexPath{now_at->section, 0});
  }

  void move(Results& results, store::IndexPath from, std::optional<store::IndexPath> to) {
    if (!to) {
      table_->reloadSections({static_cast<int>(from.section)});
      return;
    }
    if (!sectionsMatch(results)) {
      table_->insertSections({static_cast<int>(to->section)}, ui::RowAnimation::None);
      ++sectionInsertCount;
    }
    table_->deleteRows({path(from)});
    table_->insertRows({path(*to)}, ui::RowAnimation::Right);
  }

  std::shared_ptr<ui::TableView> table_;
  store::ObjectContext* context_ = nullptr;   // not owned: the app's main context
  store::ObjectContext* observed_ = nullptr;  // the context whose changes we watch
  int observer_ = 0;
  std::unique_ptr<Results> results_;
  std::optional<store::ObjectID> selected_;
};

}  // namespace qn
