/*
 * Opens the store file for a coordinator, bringing its schema up to the model. A file with no
 * tables or with the model's version gets only the missing tables, columns and indexes added. An
 * older version is first copied to a backup, then its migration steps and the same schema pass run
 * in one transaction. After opening, the coordinator hands out primary keys per entity, continuing
 * above the highest key each table holds.
 */
#include "platform/store/PersistentStoreCoordinator.h"

#include <set>

#include "platform/store/Sqlite.h"

namespace qn::store {

namespace {

const char* sqlType(const Property& p) {
  if (p.isRelationship) return "INTEGER";
  switch (p.type) {
    case AttributeType::String:
      return "TEXT";
    case AttributeType::Integer:
    case AttributeType::Bool:
      return "INTEGER";
    case AttributeType::Double:
    case AttributeType::Date:
      return "REAL";
    case AttributeType::Bytes:
      return "BLOB";
  }
  // Reached only for a type value outside the enum's cases.
  return "BLOB";
}

// Creates what the model has and the file lacks: tables, columns and indexes. This is the
// whole of a migration that only adds; steps of the model run before it for anything else.
void ensureSchema(Connection& db, const Model& model) {
  for (auto& entity : model.entities()) {
    const std::string table = sqlName(entity->name());
    db.exec("CREATE TABLE IF NOT EXISTS " + table +
            " (pk INTEGER PRIMARY KEY, version INTEGER NOT NULL DEFAULT 1)");
    // Column 1 of table_info is the column name; only names missing from it are added, so existing
    // columns are never dropped or retyped.
    std::set<std::string> existing;
    auto info = db.prepare("PRAGMA table_info(" + table + ")");
    while (info.step()) existing.insert(*info.value(1, AttributeType::String).string());
    for (const Property* column : entity->columns())
      if (!existing.count(column->name))
        db.exec("ALTER TABLE " + table + " ADD COLUMN " + sqlName(column->name) + " " +
                sqlType(*column));
    for (auto& columns : entity->indexes()) {
      // The index name joins the entity and each column with underscores, e.g. Note over title and
      // date gives Note_title_date.
      std::string name = entity->name(), list;
      for (auto& column : columns) {
        name += "_" + column;
        list += (list.empty() ? "" : ", ") + sqlName(column);
      }
      db.exec("CREATE INDEX IF NOT EXISTS " + sqlName(name) + " ON " + table + " (" + list + ")");
    }
  }
  // Stamping the model's version makes later opens and requiresMigration treat the file as
  // current.
  db.exec("PRAGMA user_version=" + std::to_string(model.version()));
}

}  // namespace

PersistentStoreCoordinator::PersistentStoreCoordinator(std::shared_ptr<const Model> model)
    : model_(std::move(model)) {}

std::filesystem::path PersistentStoreCoordinator::backupFileFor(const std::filesystem::path& file) {
  // "dir/Store.sqlite" becomes "dir/Store~.sqlite".
  auto name = file.stem().string() + "~" + file.extension().string();
  return file.parent_path() / name;
}

bool PersistentStoreCoordinator::requiresMigration(const std::filesystem::path& file,
                                                   const Model& model, StoreError* error) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    if (error) *error = {StoreError::kNoSuchFile, "no store file " + file.filename().string(), {}};
    return false;
  }
  try {
    Connection db(file, Connection::Mode::ReadOnly);
    // A file with no tables counts as new and needs no migration; one that cannot be opened or
    // read answers true with the error.
    return db.hasTables() && db.userVersion() != model.version();
  } catch (const StoreException& e) {
    if (error) *error = e.error;
    return true;
  }
}

void PersistentStoreCoordinator::writeBackup(Connection& db) {
  const auto target = backupFileFor(file_);
  auto temp = target;
  temp += ".tmp";
  std::error_code ec;
  std::filesystem::remove(temp, ec);
  {
    Connection copy(temp, Connection::Mode::Create);
    sqlite3_backup* backup = sqlite3_backup_init(copy.handle(), "main", db.handle(), "main");
    if (!backup) throwSqlite(copy.handle(), sqlite3_errcode(copy.handle()), "backup");
    // Step -1 copies every page in one call; finish runs before rc is checked so the backup object
    // is always released.
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throwSqlite(copy.handle(), rc, "backup");
    // Folds the copy's log into its main file, so the file alone holds the whole backup.
    copy.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  }
  // Sidecars left by an older copy would be replayed into the new one.
  for (const char* suffix : {"-wal", "-shm", "-journal"}) {
    std::filesystem::remove(target.string() + suffix, ec);
    std::filesystem::remove(temp.string() + suffix, ec);
  }
  // The copy is built under a temporary name and renamed only once complete, so a failed copy
  // never replaces an existing backup.
  std::filesystem::rename(temp, target, ec);
  if (ec)
    throw StoreException{
        {StoreError::kSaveFailed, "could not write " + target.filename().string(), {}}};
}

void PersistentStoreCoordinator::createOrMigrate(Connection& db) {
  const int found = db.userVersion();
  if (!db.hasTables() || found == model_->version()) {
    db.exec("BEGIN IMMEDIATE");
    ensureSchema(db, *model_);  // a new file, or indexes a current one may lack
    db.exec("COMMIT");
    return;
  }
  // No steps can bridge a newer file or one older than the oldest migratable version.
  if (found > model_->version() || found < model_->oldestMigratableVersion())
    throw StoreException{{StoreError::kMissingSourceModel,
                          "no model for store version " + std::to_string(found),
                          {}}};
  writeBackup(db);
  db.exec("BEGIN IMMEDIATE");
  try {
    // Runs the steps whose toVersion lies above the file's version and at most the model's: from 3
    // to 5, those for 4 and 5.
    for (auto& step : model_->migrations())
      if (step.toVersion > found && step.toVersion <= model_->version())
        for (auto& sql : step.statements) db.exec(sql);
    ensureSchema(db, *model_);
    db.exec("COMMIT");
  } catch (...) {
    // Undoes every step so the file keeps its old version; the backup stays written.
    db.exec("ROLLBACK");
    throw;
  }
}

bool PersistentStoreCoordinator::addStore(const std::filesystem::path& file, StoreError* error) {
  if (hasStore()) {
    if (file == file_) return true;
    if (error) *error = {StoreError::kInvalidRequest, "another store is open", {}};
    return false;
  }
  try {
    file_ = file;
    Connection db(file, Connection::Mode::Create);
    createOrMigrate(db);
    std::lock_guard lock(keysMutex_);
    for (auto& entity : model_->entities()) {
      auto max = db.prepare("SELECT max(pk) FROM " + sqlName(entity->name()));
      // Seeds each entity with its table's highest key so new keys continue above it.
      lastKeys_[entity.get()] = max.step() ? max.int64(0) : 0;
    }
  } catch (const StoreException& e) {
    if (error) *error = e.error;
    return false;
  }
  // The release pairs with hasStore's acquire, so a thread that sees true also sees file_.
  open_.store(true, std::memory_order_release);
  return true;
}

std::int64_t PersistentStoreCoordinator::nextPrimaryKey(const Entity& entity) {
  std::lock_guard lock(keysMutex_);
  // After a seed of 41 the first call returns 42; the lock keeps two threads from getting one key.
  return ++lastKeys_[&entity];
}

}  // namespace qn::store
