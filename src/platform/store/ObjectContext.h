#pragma once
// A scratch pad of objects over the coordinator's store, confined to the thread that made it
// (a worker's context is also saved on the main thread while its owner waits). It keeps one
// object per row (identity map), sees its own unsaved changes in every fetch and count, saves
// them in one transaction and reports its changes to observers once per main-loop turn (or
// when processPendingChanges is called, for contexts of other threads).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/store/ChangeSet.h"
#include "platform/store/DirtyIndex.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ManagedObject.h"
#include "platform/store/PersistentStoreCoordinator.h"
#include "platform/store/StoreError.h"

namespace qn::store {

class Connection;

class ObjectContext {
 public:
  // Error: a save that meets a row changed since it was read fails. PropertyObjectTrump: the
  // properties this context changed win, the store keeps its values for the others.
  enum class MergePolicy { Error, PropertyObjectTrump };
  using ChangeObserver = std::function<void(const ChangeSet&)>;

  explicit ObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                         MergePolicy policy = MergePolicy::Error);
  ~ObjectContext();
  ObjectContext(const ObjectContext&) = delete;
  ObjectContext& operator=(const ObjectContext&) = delete;

  MergePolicy mergePolicy() const { return policy_; }
  void setMergePolicy(MergePolicy policy) { policy_ = policy; }
  const Model& model() const { return coordinator_->model(); }
  PersistentStoreCoordinator& coordinator() const { return *coordinator_; }

  template <class T>
  T* insert() {
    return static_cast<T*>(insertObject(T::kEntityName));
  }
  ManagedObject* insertObject(std::string_view entity);
  // Applies the delete rules: cascades delete the targets, the others are nullified.
  void deleteObject(ManagedObject* object);

  std::vector<ManagedObject*> fetchObjects(const FetchSpec& request, StoreError* error = nullptr);
  std::size_t countObjects(const FetchSpec& request, StoreError* error = nullptr);
  template <class T>
  std::vector<T*> fetch(const FetchRequest<T>& request, StoreError* error = nullptr) {
    std::vector<T*> out;
    for (auto* o : fetchObjects(request, error)) out.push_back(static_cast<T*>(o));
    return out;
  }
  template <class T>
  std::size_t count(const FetchRequest<T>& request, StoreError* error = nullptr) {
    return countObjects(request, error);
  }
  // The registered object, or the row read from the store; null when there is none.
  ManagedObject* objectWithID(const ObjectID& id);

  bool hasChanges() const { return !dirty_.empty(); }
  // Whether an unsaved insert, update or delete is of an object of `entity`.
  bool hasChangesTo(std::string_view entity) const;
  // Whether an unsaved insert is of an object of `entity`.
  bool hasInsertsOf(std::string_view entity) const;
  // Writes every change in one transaction; on failure nothing is written and the changes
  // stay for the next try.
  bool save(StoreError* error = nullptr);
  // Drops every unsaved change.
  void rollback();
  // On a nearly full disk, moves what the write-ahead log holds into the store and empties
  // the log, so that its space is free for other files: a log keeps its largest size until
  // the last connection closes, and a save would otherwise cost its pages twice. Every save
  // that succeeds does this; call it again once other files have made room for the store to
  // take the log's pages. Never waits for a reader, and never fails: the log stays for later.
  void giveBackLog();

  // The order fetchObjects gives for `sort` on `entity`, as a less-than: the keys in turn,
  // then the older row first. Throws StoreException for a key that cannot be sorted on.
  using Order = std::function<bool(const ManagedObject*, const ManagedObject*)>;
  Order sortOrder(const std::vector<SortDescriptor>& sort, const Entity& entity) const;

  int addChangeObserver(ChangeObserver observer);
  void removeChangeObserver(int id);
  // Reports the changes made since the last report.
  void processPendingChanges();

 private:
  friend class ManagedObject;
  struct ByID {
    bool operator()(const ManagedObject* a, const ManagedObject* b) const {
      return a->objectID() < b->objectID();
    }
  };
  using ObjectSet = std::set<ManagedObject*, ByID>;

  Connection& connection();
  std::string selectSql(const Entity& entity) const;
  ManagedObject* registerRow(const Entity& entity, class Statement& row);
  ManagedObject* makeObject(const Entity& entity, std::int64_t pk, std::vector<Value> values);
  void noteUpdated(ManagedObject* object, int slot);
  void markDirty(ManagedObject* object);
  void markClean(ManagedObject* object);
  // The objects with unsaved changes a fetch of `entity` with `predicate` must test.
  std::vector<ManagedObject*> unsavedCandidates(const Entity& entity, const Predicate& predicate);
  void notePending(ObjectSet& set, ManagedObject* object);
  void retire(ManagedObject* object);
  void refresh(ManagedObject* object);
  void writeChanges(Connection& db, std::vector<StoreError>& conflicts);
  // After a failed save: its transaction ended and, on a full disk, the space its log pages
  // took given back.
  static void endFailedSave(Connection& db, const StoreError& error);
  static void truncateLog(Connection& db);
  // Fewer than kNearlyFullBytes free where the store is.
  bool diskNearlyFull() const;
  static constexpr std::uintmax_t kNearlyFullBytes = 4u << 20;

  std::shared_ptr<PersistentStoreCoordinator> coordinator_;
  MergePolicy policy_;
  std::unique_ptr<Connection> connection_;
  std::map<ObjectID, std::unique_ptr<ManagedObject>> registered_;
  std::vector<std::unique_ptr<ManagedObject>> retired_;  // pointers handed out stay valid
  ObjectSet dirty_;                                      // inserted, updated or deleted
  DirtyIndex dirtyIndex_;                                // the same objects, for fetches
  ObjectSet pendingInserted_, pendingUpdated_, pendingDeleted_;
  std::map<int, ChangeObserver> observers_;
  int nextObserverId_ = 1;
  bool reportScheduled_ = false;
  bool mainThreadContext_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qn::store
