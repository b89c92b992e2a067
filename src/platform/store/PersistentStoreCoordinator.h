#pragma once
// The coordinator of one store file and one model, shared by every context. Opening the file
// creates the schema, or migrates an older one after copying the file beside it as
// "<name>~.sqlite". Without a store (the file could not be opened) contexts fetch nothing and
// every save fails; once a later addStore opens it, every context made on this coordinator
// before works on it.
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/store/Model.h"
#include "platform/store/StoreError.h"

namespace qn::store {

class PersistentStoreCoordinator {
 public:
  explicit PersistentStoreCoordinator(std::shared_ptr<const Model> model);

  // Opens `file`, creating or migrating it. False with `error` set when it cannot be used;
  // then it may be tried again. Once a store is open it stays: a later call changes nothing
  // and answers whether `file` is that store. One thread at a time.
  bool addStore(const std::filesystem::path& file, StoreError* error = nullptr);
  // Any thread: contexts of workers ask while the main thread may be opening the store.
  bool hasStore() const { return open_.load(std::memory_order_acquire); }
  // Only once hasStore() answered true.
  const std::filesystem::path& storeFile() const { return file_; }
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
  // Written only while no store is open; raising open_ publishes it.
  std::filesystem::path file_;
  std::atomic<bool> open_{false};
  std::mutex keysMutex_;
  std::map<const Entity*, std::int64_t> lastKeys_;
};

}  // namespace qn::store
