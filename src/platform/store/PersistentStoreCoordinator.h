#pragma once
// The coordinator of one store file and one model, shared by every context. Opening the file
// creates the schema, or migrates an older one after copying the file beside it as
// "<name>~.sqlite". Without a store (the file could not be opened) contexts fetch nothing and
// every save fails.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/store/Model.h"
#include "platform/store/StoreError.h"

namespace qn::store {

class PersistentStoreCoordinator {
 public:
  explicit PersistentStoreCoordinator(std::shared_ptr<const Model> model);

  // Opens `file`, creating or migrating it. False with `error` set when it cannot be used.
  bool addStore(const std::filesystem::path& file, StoreError* error = nullptr);
  bool hasStore() const { return store_.has_value(); }
  const std::filesystem::path& storeFile() const { return *store_; }
  const Model& model() const { return *model_; }

  // The pre-migration copy's name: "Ombrel.sqlite" -> "Ombrel~.sqlite".
  static std::filesystem::path backupFileFor(const std::filesystem::path& file);
  // Whether `file` was made by another version of `model`. A missing file answers false with
  // error 260; an unreadable one answers true with the error set (259 when not a store).
  static bool requiresMigration(const std::filesystem::path& file, const Model& model,
                                StoreError* error = nullptr);

  // A new primary key for `entity`, unique in this store for the process's life.
  std::int64_t nextPrimaryKey(const Entity& entity);

 private:
  void createOrMigrate(class Connection& db);
  void writeBackup(class Connection& db);
  std::shared_ptr<const Model> model_;
  std::optional<std::filesystem::path> store_;
  std::mutex keysMutex_;
  std::map<const Entity*, std::int64_t> lastKeys_;
};

}  // namespace qn::store
