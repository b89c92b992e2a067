/*
 * Keeps the objects one context has registered, keyed by ObjectID, with the unsaved ones in
 * `dirty_` and in a per-entity `dirtyIndex_`. Fetches and counts query the store, then correct the
 * result with this context's unsaved changes so callers see memory, not disk. `save` writes every
 * dirty object in one transaction and marks them clean; `rollback` restores their committed
 * values. Each change also enters one of three pending sets, which `processPendingChanges` turns
 * into one ChangeSet for the observers. A main-thread context posts that call to the main run
 * loop; any other context reports only when `save` or a caller invokes it.
 */
#include "platform/store/ObjectContext.h"

#include <sys/statvfs.h>

#include <algorithm>

#include "platform/RunLoop.h"
#include "platform/store/Sqlite.h"
#include "platform/store/TextFold.h"

namespace qn::store {

ObjectContext::ObjectContext(std::shared_ptr<PersistentStoreCoordinator> coordinator,
                             MergePolicy policy)
    : coordinator_(std::move(coordinator)), policy_(policy), mainThreadContext_(isMainThread()) {}

ObjectContext::~ObjectContext() = default;

// One connection per context, opened on first use; throws `kNoStore` while the coordinator has no
// store.
Connection& ObjectContext::connection() {
  if (!coordinator_->hasStore())
    throw StoreException{{StoreError::kNoStore, "the coordinator has no store", {}}};
  if (!connection_)
    connection_ =
        std::make_unique<Connection>(coordinator_->storeFile(), Connection::Mode::ReadWrite);
  return *connection_;
}

std::string ObjectContext::selectSql(const Entity& entity) const {
  // Column positions are fixed: pk at 0, version at 1, then the entity's columns from 2 in slot
  // order; `registerRow` reads by these positions.
  std::string sql = "SELECT pk, version";
  for (const Property* c : entity.columns()) sql += ", " + sqlName(c->name);
  return sql + " FROM " + sqlName(entity.name());
}

ManagedObject* ObjectContext::makeObject(const Entity& entity, std::int64_t pk,
                                         std::vector<Value> values) {
  auto object = entity.make();
  object->entity_ = &entity;
  object->context_ = this;
  object->pk_ = pk;
  // `committed_` is copied before `values_` takes the moved vector, so both start out equal.
  object->committed_ = values;
  object->values_ = std::move(values);
  object->changed_.assign(object->values_.size(), false);
  auto* raw = object.get();
  // `registered_` owns the object; the raw pointer stays valid after `retire`, which moves
  // ownership to `retired_` instead of destroying it.
  registered_[raw->objectID()] = std::move(object);
  return raw;
}

// Returns the registered object for a fetched row and reads its values only when needed.
ManagedObject* ObjectContext::registerRow(const Entity& entity, Statement& row) {
  const std::int64_t pk = row.int64(0), version = row.int64(1);
  auto it = registered_.find(ObjectID{entity.name(), pk});
  ManagedObject* object = it == registered_.end() ? nullptr : it->second.get();
  // A dirty object keeps its in-memory values, even if the row is newer.
  if (object && dirty_.count(object)) return object;  // unsaved changes win in this context
  // The same version means the stored values are already in memory, so the columns are not decoded
  // again.
  if (object && object->version_ == version) return object;
  // Read only for an object that is new here or older than the row: a fetch of thousands
  // of rows makes this the cost of a fetch.
  std::vector<Value> values;
  values.reserve(entity.columns().size());
  for (std::size_t i = 0; i < entity.columns().size(); ++i) {
    const Property* c = entity.columns()[i];
    values.push_back(
        row.value(static_cast<int>(i) + 2, c->isRelationship ? AttributeType::Integer : c->type));
  }
  if (object) {
    // Both current and committed values take the newer row, and the object is reported as updated.
    notePending(pendingUpdated_, object);  // refreshed from a newer row
    object->committed_ = values;
    object->values_ = std::move(values);
  } else {
    object = makeObject(entity, pk, std::move(values));
  }
  object->version_ = version;
  return object;
}

ManagedObject* ObjectContext::insertObject(std::string_view entityName) {
  const Entity& entity = model().entityOrThrow(entityName);
  std::vector<Value> defaults;
  defaults.reserve(entity.columns().size());
  for (const Property* c : entity.columns()) defaults.push_back(c->defaultValue);
  ManagedObject* object =
      makeObject(entity, coordinator_->nextPrimaryKey(entity), std::move(defaults));
  object->state_ = ManagedObject::State::Inserted;
  markDirty(object);
  notePending(pendingInserted_, object);
  return object;
}

void ObjectContext::noteUpdated(ManagedObject* object, int slot) {
  // Only a clean object becomes Updated; an inserted or deleted one keeps its state.
  if (object->state_ == ManagedObject::State::Clean) object->state_ = ManagedObject::State::Updated;
  markDirty(object);
  dirtyIndex_.valueChanged(object, slot);
  // An object whose insertion is not yet reported gets no separate update report.
  if (!pendingInserted_.count(object)) notePending(pendingUpdated_, object);
}

void ObjectContext::markDirty(ManagedObject* object) {
  // Adds the object to `dirtyIndex_` only the first time it becomes dirty.
  if (dirty_.insert(object).second) dirtyIndex_.add(object);
}

void ObjectContext::markClean(ManagedObject* object) {
  if (dirty_.erase(object)) dirtyIndex_.remove(object);
}

void ObjectContext::notePending(ObjectSet& set, ManagedObject* object) {
  set.insert(object);
  // Only a main-thread context reports by itself: a worker's context is saved on the main
  // thread while its owner waits, and may be gone by the next main-loop turn.
  if (reportScheduled_ || !mainThreadContext_ || !isMainThread()) return;
  reportScheduled_ = true;
  // The weak pointer lets the posted task see whether the context was destroyed before it ran.
  std::weak_ptr<int> alive = alive_;
  RunLoop::main().post([this, alive] {
    if (alive.lock()) processPendingChanges();
  });
}

void ObjectContext::retire(ManagedObject* object) {
  // Ownership moves to `retired_`, so pointers held elsewhere still reach a live object that
  // answers `isInvalid()`.
  object->state_ = ManagedObject::State::Invalid;
  markClean(object);
  auto it = registered_.find(object->objectID());
  if (it == registered_.end()) return;
  retired_.push_back(std::move(it->second));
  registered_.erase(it);
}

void ObjectContext::deleteObject(ManagedObject* object) {
  // Null, objects of another context, and objects already deleted or retired are ignored.
  if (!object || object->context_ != this || object->isDeleted() || object->isInvalid()) return;
  const bool wasInserted = object->isInserted();
  // Marked first, so cascades that lead back here stop.
  object->state_ = ManagedObject::State::Deleted;
  for (const Property& p : object->entity().properties()) {
    if (!p.isRelationship) continue;
    const Property* inverse = model().entityOrThrow(p.target).property(p.inverse);
    if (p.toMany) {
      for (ManagedObject* member : object->toMany(p.name)) {
        // Members are either deleted too (Cascade) or have their column pointing here cleared
        // (Nullify).
        if (p.deleteRule == DeleteRule::Cascade)
          deleteObject(member);
        else if (!member->isDeleted())
          member->setSlot(inverse->slot, Value());
      }
    } else if (ManagedObject* target = object->toOne(p.slot)) {
      // A to-one target is deleted under Cascade. Otherwise only a to-one inverse is cleared; a
      // to-many inverse is derived from this object's own column and needs no write.
      if (p.deleteRule == DeleteRule::Cascade)
        deleteObject(target);
      else if (!inverse->toMany && !target->isDeleted())
        target->setSlot(inverse->slot, Value());
    }
  }
  // A deleted object is never also reported as updated.
  pendingUpdated_.erase(object);
  if (wasInserted) {
    // An inserted object never reached the store. If its insertion is still unreported, the two
    // cancel and nothing is reported; otherwise a deletion is reported. It is then retired without
    // any SQL.
    if (!pendingInserted_.erase(object)) notePending(pendingDeleted_, object);
    retire(object);
  } else {
    // A stored object stays dirty in the Deleted state until `save` removes its row.
    markDirty(object);
    notePending(pendingDeleted_, object);
  }
}

// Builds an in-memory comparator that repeats the ORDER BY `fetchObjects` sends, so unsaved
// objects merge into SQL results in the same places.
ObjectContext::Order ObjectContext::sortOrder(const std::vector<SortDescriptor>& sort,
                                              const Entity& entity) const {
  struct Key {
    int slot;
    bool ascending, caseInsensitive;
  };
  std::vector<Key> keys;
  for (auto& d : sort) {
    const Property* p = entity.property(d.key);
    // Unknown keys and to-many properties cannot be sorted by, as in the SQL path.
    if (!p || p->slot < 0)
      throw StoreException{{StoreError::kInvalidRequest, "cannot sort by " + d.key, {}}};
    keys.push_back({p->slot, d.ascending, d.caseInsensitive});
  }
  // The same order as the SQL's: qn_fold(column), then the column.
  return [keys = std::move(keys)](const ManagedObject* a, const ManagedObject* b) {
    auto folded = [](const Value& v) { return v.string() ? Value(foldForSearch(*v.string())) : v; };
    for (const Key& k : keys) {
      const Value &x = a->primitiveValue(k.slot), &y = b->primitiveValue(k.slot);
      // A case-insensitive key compares folded strings first and falls back to the raw values only
      // when they are equal, matching `qn_fold(column)` followed by the column.
      int c = k.caseInsensitive ? compareValues(folded(x), folded(y)) : 0;
      if (c == 0) c = compareValues(x, y);
      if (c != 0) return k.ascending ? c < 0 : c > 0;
    }
    // Objects equal on every key are ordered by primary key, so the order is total and matches the
    // SQL's `pk ASC`.
    return a->pk_ < b->pk_;  // the same tie-break as the SQL
  };
}

std::vector<ManagedObject*> ObjectContext::fetchObjects(const FetchSpec& request,
                                                        StoreError* error) {
  try {
    const Entity& entity = model().entityOrThrow(request.entity);
    std::vector<ManagedObject*> result, unsaved;
    // In-memory matches among this context's unsaved objects; deleted ones are left out.
    for (ManagedObject* o : unsavedCandidates(entity, request.predicate))
      if (!o->isDeleted() && request.predicate.evaluate(*o)) unsaved.push_back(o);
    std::string sql = selectSql(entity) + " WHERE ";
    std::vector<Value> binds;
    request.predicate.appendSql(entity, sql, binds);
    sql += " ORDER BY ";
    for (auto& d : request.sort) {
      if (!entity.property(d.key) || entity.property(d.key)->slot < 0)
        throw StoreException{{StoreError::kInvalidRequest, "cannot sort by " + d.key, {}}};
      const char* direction = d.ascending ? " ASC, " : " DESC, ";
      if (d.caseInsensitive) sql += "qn_fold(" + sqlName(d.key) + ")" + direction;
      sql += sqlName(d.key) + direction;
    }
    sql += "pk ASC";
    // Example: limit 20 with 3 dirty stored objects of this entity gives LIMIT 23, because up to 3
    // rows can be dropped below; after merging and sorting, the result is cut back to 20. Inserted
    // objects have no row, so they are not counted.
    if (request.limit) {
      // Rows whose object has unsaved changes are left out below: read as many more.
      const auto& changed = dirtyIndex_.members(entity);
      const auto shadowed = static_cast<std::size_t>(std::count_if(
          changed.begin(), changed.end(), [](ManagedObject* o) { return !o->isInserted(); }));
      sql += " LIMIT ?";
      binds.push_back(Value(static_cast<long long>(request.limit + shadowed)));
    }
    auto statement = connection().prepare(sql);
    for (std::size_t i = 0; i < binds.size(); ++i)
      statement.bind(static_cast<int>(i) + 1, binds[i]);
    while (statement.step()) {
      ManagedObject* o = registerRow(entity, statement);
      // Rows of dirty objects are dropped because their stored values may no longer match;
      // matching ones are added back from `unsaved`.
      if (!dirty_.count(o)) result.push_back(o);
    }
    if (!unsaved.empty()) {
      result.insert(result.end(), unsaved.begin(), unsaved.end());
      // The SQL rows arrive already ordered, so sorting is only needed when unsaved objects were
      // appended.
      std::sort(result.begin(), result.end(), sortOrder(request.sort, entity));
    }
    if (request.limit && result.size() > request.limit) result.resize(request.limit);
    return result;
  } catch (const StoreException& e) {
    // On failure the caller receives an empty list, and sees the reason only if it passed an error
    // pointer.
    if (error) *error = e.error;
    return {};
  }
}

std::size_t ObjectContext::countObjects(const FetchSpec& request, StoreError* error) {
  try {
    const Entity& entity = model().entityOrThrow(request.entity);
    std::string sql = "SELECT count(*) FROM " + sqlName(entity.name()) + " WHERE ";
    std::vector<Value> binds;
    request.predicate.appendSql(entity, sql, binds);
    auto statement = connection().prepare(sql);
    for (std::size_t i = 0; i < binds.size(); ++i)
      statement.bind(static_cast<int>(i) + 1, binds[i]);
    // The store's count, before this context's unsaved changes are taken into account.
    auto count = static_cast<std::int64_t>(statement.step() ? statement.int64(0) : 0);
    // Rows this context has changed count as they are in memory, not as stored.
    for (ManagedObject* o : dirtyIndex_.members(entity)) {
      // Example: stored count 10, and one updated object that matched as saved but no longer does:
      // -1 then +0 gives 9. A matching insert adds 1. A deleted object that matched subtracts 1.
      if (!o->isInserted() && request.predicate.evaluate(entity, o->committed_)) --count;
      if (!o->isDeleted() && request.predicate.evaluate(*o)) ++count;
    }
    // Clamped at zero, and 0 is also the result on failure.
    return static_cast<std::size_t>(std::max<std::int64_t>(count, 0));
  } catch (const StoreException& e) {
    if (error) *error = e.error;
    return 0;
  }
}

std::vector<ManagedObject*> ObjectContext::unsavedCandidates(const Entity& entity,
                                                             const Predicate& predicate) {
  const auto& changed = dirtyIndex_.members(entity);
  if (changed.empty()) return {};
  // When the predicate requires column = value, the index narrows the candidates to dirty objects
  // holding that value; otherwise every dirty object of the entity is tested.
  if (auto equality = predicate.requiredEquality(entity))
    return dirtyIndex_.candidates(entity, equality->first, equality->second);
  return {changed.begin(), changed.end()};
}

ManagedObject* ObjectContext::objectWithID(const ObjectID& id) {
  const Entity* entity = model().entity(id.entity);
  if (!entity) return nullptr;
  // The key uses the model's own name, because ObjectID keeps only a view and the caller's string
  // may not outlive the map entry.
  auto it = registered_.find(ObjectID{entity->name(), id.pk});
  if (it != registered_.end()) return it->second.get();
  try {
    auto statement = connection().prepare(selectSql(*entity) + " WHERE pk = ?");
    statement.bind(1, Value(static_cast<long long>(id.pk)));
    // A missing row and a failed query both give null.
    return statement.step() ? registerRow(*entity, statement) : nullptr;
  } catch (const StoreException&) {
    return nullptr;
  }
}

// Writes each dirty object as a DELETE, an INSERT, or an UPDATE of only its changed columns with
// the version bumped by one. An update that touches no row is recorded as a conflict. Under
// `MergePolicy::Error` that also covers a row whose version changed since it was read; under any
// policy it covers a deleted row.
void ObjectContext::writeChanges(Connection& db, std::vector<StoreError>& conflicts) {
  for (ManagedObject* o : dirty_) {
    const Entity& entity = o->entity();
    const auto& columns = entity.columns();
    const Value pk(static_cast<long long>(o->pk_));
    if (o->isDeleted()) {
      auto del = db.prepare("DELETE FROM " + sqlName(entity.name()) + " WHERE pk = ?");
      del.bind(1, pk);
      del.step();
    } else if (o->isInserted()) {
      // New rows start at version 1, which `save` then copies into the object.
      std::string names = "pk, version", marks = "?, 1";
      for (const Property* c : columns) names += ", " + sqlName(c->name), marks += ", ?";
      auto ins = db.prepare("INSERT INTO " + sqlName(entity.name()) + " (" + names + ") VALUES (" +
                            marks + ")");
      ins.bind(1, pk);
      for (std::size_t i = 0; i < columns.size(); ++i)
        ins.bind(static_cast<int>(i) + 2, o->values_[i]);
      ins.step();
    } else {
      std::string sql = "UPDATE " + sqlName(entity.name()) + " SET version = version + 1";
      std::vector<Value> binds;
      for (std::size_t i = 0; i < columns.size(); ++i)
        if (o->changed_[i])
          sql += ", " + sqlName(columns[i]->name) + " = ?", binds.push_back(o->values_[i]);
      sql += " WHERE pk = ?";
      binds.push_back(pk);
      if (policy_ == MergePolicy::Error) {
        sql += " AND version = ?";
        binds.push_back(Value(static_cast<long long>(o->version_)));
      }
      auto upd = db.prepare(sql);
      for (std::size_t i = 0; i < binds.size(); ++i) upd.bind(static_cast<int>(i) + 1, binds[i]);
      upd.step();
      if (db.changes() == 0)
        conflicts.push_back({StoreError::kMergeConflict,
                             entity.name() + " " + std::to_string(o->pk_) +
                                 " was changed or deleted in the store since it was read",
                             {}});
    }
  }
}

bool ObjectContext::hasChangesTo(std::string_view entity) const {
  return std::any_of(dirty_.begin(), dirty_.end(),
                     [entity](const ManagedObject* o) { return o->entity().name() == entity; });
}

bool ObjectContext::hasInsertsOf(std::string_view entity) const {
  return std::any_of(dirty_.begin(), dirty_.end(), [entity](const ManagedObject* o) {
    return o->isInserted() && o->entity().name() == entity;
  });
}

void ObjectContext::endFailedSave(Connection& db, const StoreError& error) {
  try {
    // A commit that fails can leave its transaction open: the next save could not begin.
    if (!sqlite3_get_autocommit(db.handle())) db.exec("ROLLBACK");
  } catch (const StoreException&) {
  }
  // The failed commit's pages stay in the write-ahead log, which keeps its size until the
  // last connection closes: a full disk would stay full for everything else this run writes,
  // the sent messages kept aside among them.
  if (error.code == StoreError::kOutOfSpace) truncateLog(db);
}

void ObjectContext::truncateLog(Connection& db) {
  try {
    // Never waiting for a reader: the main thread saves.
    sqlite3_busy_timeout(db.handle(), 0);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  } catch (const StoreException&) {
    // Another connection is reading, or the store cannot take the log's pages yet: the log
    // stays until a later save or the end of the run.
  }
  // The normal timeout is restored whether or not the checkpoint succeeded.
  sqlite3_busy_timeout(db.handle(), Connection::kBusyTimeoutMs);
}

bool ObjectContext::diskNearlyFull() const {
  struct statvfs fs {};
  const auto dir = coordinator_->storeFile().parent_path();
  // Free space available to unprivileged users is `f_bavail` blocks times `f_frsize` bytes; a
  // failed `statvfs` counts as not full.
  return ::statvfs(dir.c_str(), &fs) == 0 &&
         static_cast<std::uintmax_t>(fs.f_bavail) * fs.f_frsize < kNearlyFullBytes;
}

void ObjectContext::giveBackLog() {
  if (connection_ && diskNearlyFull()) truncateLog(*connection_);
}

bool ObjectContext::save(StoreError* error) {
  // Pending change reports go out before anything is written.
  processPendingChanges();
  if (!hasChanges()) return true;
  try {
    Connection& db = connection();
    // IMMEDIATE takes the write lock at the start, so a competing writer is detected before any
    // statement runs.
    db.exec("BEGIN IMMEDIATE");
    std::vector<StoreError> conflicts;
    try {
      writeChanges(db, conflicts);
    } catch (...) {
      // Any exception during the writes rolls back the transaction and is rethrown; only
      // `StoreException` is turned into a false return below.
      db.exec("ROLLBACK");
      throw;
    }
    if (!conflicts.empty()) {
      // A single conflict undoes the whole save; every conflict is listed in the error's
      // sub-errors.
      db.exec("ROLLBACK");
      throw StoreException{
          {StoreError::kMergeConflict, "the store changed under this save", std::move(conflicts)}};
    }
    db.exec("COMMIT");
  } catch (const StoreException& e) {
    if (error) *error = e.error;
    // `connection_` is still null when `connection()` threw `kNoStore`, so there is nothing to
    // end.
    if (connection_) endFailedSave(*connection_, e.error);
    return false;
  }
  giveBackLog();
  // Written: the objects are clean again. Updated rows are read back, so that under the
  // property-level policy the properties this context left alone show the store's values.
  std::vector<ManagedObject*> saved(dirty_.begin(), dirty_.end());
  for (ManagedObject* o : saved) {
    if (o->isDeleted()) {
      retire(o);
      continue;
    }
    // Decided before the state is reset, since `isUpdated()` turns false below.
    const bool reread = o->isUpdated() && policy_ == MergePolicy::PropertyObjectTrump;
    // Mirrors the SQL: inserts were written with version 1, and updates added one to the version.
    o->version_ = o->isInserted() ? 1 : o->version_ + 1;
    o->state_ = ManagedObject::State::Clean;
    o->committed_ = o->values_;
    o->changed_.assign(o->values_.size(), false);
    markClean(o);
    // `refresh` relies on `markClean` having run, because `registerRow` leaves dirty objects
    // untouched.
    if (reread) refresh(o);
  }
  return true;
}

void ObjectContext::refresh(ManagedObject* object) {
  // -1 never matches a stored version, so `registerRow` takes the row's values.
  object->version_ = -1;  // no row has it, so registerRow takes the row's values
  try {
    auto statement = connection().prepare(selectSql(object->entity()) + " WHERE pk = ?");
    statement.bind(1, Value(static_cast<long long>(object->pk_)));
    if (statement.step()) registerRow(object->entity(), statement);
  } catch (const StoreException&) {
    // Saved already; the values in memory are what this context wrote.
  }
}

void ObjectContext::rollback() {
  std::vector<ManagedObject*> changed(dirty_.begin(), dirty_.end());
  for (ManagedObject* o : changed) {
    // Inserted objects are retired. A deletion is reported only if their insertion was already
    // reported; an unreported insertion and its update reports are simply cancelled.
    if (o->isInserted()) {
      if (!pendingInserted_.erase(o)) notePending(pendingDeleted_, o);
      pendingUpdated_.erase(o);
      retire(o);
      continue;
    }
    // An unreported deletion is cancelled; an already-reported one is undone with an insertion
    // report. Every other object is reported as updated.
    if (o->isDeleted() && !pendingDeleted_.erase(o))
      notePending(pendingInserted_, o);
    else if (!o->isDeleted())
      notePending(pendingUpdated_, o);
    o->values_ = o->committed_;
    o->changed_.assign(o->values_.size(), false);
    o->state_ = ManagedObject::State::Clean;
  }
  // Cleared after the loop, since retiring inserted objects already changed `dirty_` and
  // `dirtyIndex_` during it.
  dirty_.clear();
  dirtyIndex_.clear();
}

int ObjectContext::addChangeObserver(ChangeObserver observer) {
  observers_[nextObserverId_] = std::move(observer);
  // Ids count up from `nextObserverId_` and are never reused, so removing an id cannot affect a
  // later observer.
  return nextObserverId_++;
}

void ObjectContext::removeChangeObserver(int id) {
  observers_.erase(id);
}

void ObjectContext::processPendingChanges() {
  // Cleared first, so a change made by an observer schedules a new report.
  reportScheduled_ = false;
  ChangeSet changes;
  changes.inserted.assign(pendingInserted_.begin(), pendingInserted_.end());
  changes.deleted.assign(pendingDeleted_.begin(), pendingDeleted_.end());
  for (ManagedObject* o : pendingUpdated_)
    if (!pendingInserted_.count(o) && !pendingDeleted_.count(o)) changes.updated.push_back(o);
  // The sets are emptied before the observers run, so changes they make go into the next batch.
  pendingInserted_.clear();
  pendingUpdated_.clear();
  pendingDeleted_.clear();
  if (changes.empty()) return;
  auto observers = observers_;  // an observer may remove itself
  for (auto& [id, observer] : observers)
    if (observers_.count(id)) observer(changes);
}

}  // namespace qn::store
