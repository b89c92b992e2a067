#pragma once
// A thin RAII layer over one SQLite connection and its prepared statements. Every value goes
// in through a bound parameter; failures throw StoreException with the store's error codes.
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/Value.h"
#include "platform/store/Model.h"

namespace qn::store {

class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  void bind(int index, const Value& value);  // 1-based
  // True while a row is ready; false when done.
  bool step();
  void reset();
  int columnCount() const;
  bool isNull(int column) const;
  std::int64_t int64(int column) const;
  // The column read back as the attribute's kind (null stays null).
  Value value(int column, AttributeType type) const;

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class Connection {
 public:
  enum class Mode { ReadOnly, ReadWrite, Create };
  // How long a statement waits for another connection's lock.
  static constexpr int kBusyTimeoutMs = 5000;
  // Opens with full mutexing (a worker's context is saved on the main thread while its owner
  // waits), a busy timeout and, when writable, WAL journaling.
  Connection(const std::filesystem::path& file, Mode mode);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  sqlite3* handle() const { return db_; }
  void exec(std::string_view sql);
  Statement prepare(std::string_view sql) { return Statement(db_, sql); }
  int changes() const { return sqlite3_changes(db_); }
  int userVersion();
  bool hasTables();

 private:
  sqlite3* db_ = nullptr;
};

// Maps an SQLite result code to a store error: not-a-database and corruption are 259.
[[noreturn]] void throwSqlite(sqlite3* db, int rc, std::string_view what);

std::string sqlName(std::string_view identifier);

}  // namespace qn::store
