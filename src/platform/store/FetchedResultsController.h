#pragma once
// The results of one fetch kept current for a list screen: objects in sections (by the value
// of `sectionKey`, which the sort must order first), and, when the fetch's entity changes in
// the context, a batch of change reports a table can apply as it stands: section deletes and
// inserts, then object deletes (old paths), inserts (new paths), moves and updates.
// A change batch is applied to the objects in hand without fetching: the changed objects
// leave their places and those that still match go back where the sort puts them. Rows
// another context saved appear with the next performFetch (the table's refresh).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectContext.h"

namespace qn::store {

struct IndexPath {
  std::size_t section = 0;
  std::size_t row = 0;
  auto operator<=>(const IndexPath&) const = default;
};

enum class ChangeType { Insert, Delete, Move, Update };

// The untyped engine; FetchedResultsController<T> below is what screens use.
class ResultsController {
 public:
  struct Section {
    std::string name;
    std::vector<ManagedObject*> objects;
  };

  ResultsController(ObjectContext& context, FetchSpec request, std::string sectionKey);
  virtual ~ResultsController();
  ResultsController(const ResultsController&) = delete;
  ResultsController& operator=(const ResultsController&) = delete;

  bool performFetch(StoreError* error = nullptr);
  ObjectContext& managedObjectContext() const { return context_; }
  const FetchSpec& fetchRequest() const { return request_; }
  const std::string& sectionNameKeyPath() const { return sectionKey_; }
  // Without a section key every object is in one section (none when there are no objects).
  std::size_t numberOfSections() const { return sections_.size(); }
  std::size_t numberOfObjects(std::size_t section) const;
  const std::string& sectionName(std::size_t section) const;
  const std::vector<Section>& sections() const { return sections_; }
  std::vector<ManagedObject*> fetchedObjectList() const;
  ManagedObject* objectAt(IndexPath path) const;
  std::optional<IndexPath> indexPathOf(const ManagedObject* object) const;

 protected:
  // Change reports go to a delegate only while one is set; without one the results stay as
  // fetched until the next performFetch.
  virtual bool tracksChanges() const = 0;
  virtual void willChangeContent() = 0;
  virtual void sectionChanged(std::size_t index, ChangeType type) = 0;
  virtual void objectChanged(ManagedObject* object, std::optional<IndexPath> from, ChangeType type,
                             std::optional<IndexPath> to) = 0;
  virtual void didChangeContent() = 0;

 private:
  std::vector<Section> group(const std::vector<ManagedObject*>& objects) const;
  void contextChanged(const ChangeSet& changes);
  // The results after `changes`, from the objects in hand; none when only a fetch can tell.
  std::optional<std::vector<ManagedObject*>> updatedInPlace(const ChangeSet& changes) const;
  void report(std::vector<Section> fresh, const ChangeSet& changes);

  ObjectContext& context_;
  FetchSpec request_;
  std::string sectionKey_;
  std::vector<Section> sections_;
  int observer_ = 0;
};

template <class T>
class FetchedResultsController : public ResultsController {
 public:
  struct Delegate {
    virtual ~Delegate() = default;
    virtual void controllerWillChangeContent(FetchedResultsController&) {}
    virtual void didChangeSection(FetchedResultsController&, std::size_t, ChangeType) {}
    virtual void didChangeObject(FetchedResultsController&, T*, std::optional<IndexPath>,
                                 ChangeType, std::optional<IndexPath>) {}
    virtual void controllerDidChangeContent(FetchedResultsController&) {}
  };

  FetchedResultsController(ObjectContext& context, FetchRequest<T> request,
                           std::string sectionKey = {})
      : ResultsController(context, std::move(request), std::move(sectionKey)) {}

  void setDelegate(Delegate* delegate) { delegate_ = delegate; }
  Delegate* delegate() const { return delegate_; }
  T* objectAtIndexPath(IndexPath path) const { return static_cast<T*>(objectAt(path)); }
  std::optional<IndexPath> indexPathForObject(const T* object) const { return indexPathOf(object); }
  std::vector<T*> fetchedObjects() const {
    std::vector<T*> out;
    for (auto* o : fetchedObjectList()) out.push_back(static_cast<T*>(o));
    return out;
  }

 protected:
  bool tracksChanges() const override { return delegate_ != nullptr; }
  void willChangeContent() override { delegate_->controllerWillChangeContent(*this); }
  void sectionChanged(std::size_t index, ChangeType type) override {
    delegate_->didChangeSection(*this, index, type);
  }
  void objectChanged(ManagedObject* object, std::optional<IndexPath> from, ChangeType type,
                     std::optional<IndexPath> to) override {
    delegate_->didChangeObject(*this, static_cast<T*>(object), from, type, to);
  }
  void didChangeContent() override { delegate_->controllerDidChangeContent(*this); }

 private:
  Delegate* delegate_ = nullptr;
};

}  // namespace qn::store
