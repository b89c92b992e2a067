#include "platform/store/Sqlite.h"

#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/store/TextFold.h"

#include "platform/store/StoreError.h"

namespace qn::store {

void throwSqlite(sqlite3* db, int rc, std::string_view what) {
  int primary = rc & 0xff;
  // A full file system is not always SQLITE_FULL: the shared-memory file that could not grow
  // at open is a plain I/O error, and only the system's errno says why.
  const bool systemFailure = primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN;
  const int systemError = db && systemFailure ? sqlite3_system_errno(db) : 0;
  const bool noSpace = primary == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT;
  int code = (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) ? StoreError::kCorruptFile
             : noSpace                                               ? StoreError::kOutOfSpace
             : primary == SQLITE_CANTOPEN                            ? StoreError::kNoSuchFile
                                                                     : StoreError::kSaveFailed;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  // SQLite's own words ("disk I/O error", "database or disk is full") do not say which: a
  // full disk is named as such, whatever call met it.
  if (noSpace) message = "the disk is full (" + message + ")";
  throw StoreException{{code, std::string(what) + ": " + message, {}}};
}

std::string sqlName(std::string_view identifier) {
  std::string out;  // model names are plain identifiers, so no quote needs doubling
  out.reserve(identifier.size() + 2);
  out.push_back('"');
  out.append(identifier);
  out.push_back('"');
  return out;
}

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) throwSqlite(db, rc, "prepare");
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

void Statement::bind(int index, const Value& value) {
  int rc = SQLITE_OK;
  switch (value.type()) {
    case Value::Type::Null:
      rc = sqlite3_bind_null(stmt_, index);
      break;
    case Value::Type::Bool:
    case Value::Type::Integer:
      rc = sqlite3_bind_int64(stmt_, index, value.int64Value());
      break;
    case Value::Type::Real:
      rc = sqlite3_bind_double(stmt_, index, value.doubleValue());
      break;
    case Value::Type::Date:
      rc = sqlite3_bind_double(stmt_, index, value.date()->secondsSince1970);
      break;
    case Value::Type::String: {
      const auto& s = *value.string();
      rc = sqlite3_bind_text64(stmt_, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    }
    case Value::Type::Data: {
      const auto& b = *value.data();
      // An empty blob is still a value, not null.
      rc = b.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                     : sqlite3_bind_blob64(stmt_, index, b.data(), b.size(), SQLITE_TRANSIENT);
      break;
    }
    default:
      throw StoreException{{StoreError::kInvalidRequest, "value kind cannot be stored", {}}};
  }
  if (rc != SQLITE_OK) throwSqlite(db_, rc, "bind");
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throwSqlite(db_, rc, "step");
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
  return sqlite3_column_count(stmt_);
}
bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}
std::int64_t Statement::int64(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

Value Statement::value(int column, AttributeType type) const {
  if (isNull(column)) return {};
  switch (type) {
    case AttributeType::Integer:
      return Value(static_cast<long long>(int64(column)));
    case AttributeType::Bool:
      return Value(int64(column) != 0);
    case AttributeType::Double:
      return Value(sqlite3_column_double(stmt_, column));
    case AttributeType::Date:
      return Value(Date{sqlite3_column_double(stmt_, column)});
    case AttributeType::String: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
      return Value(
          std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))));
    }
    case AttributeType::Bytes: {
      auto* blob = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column));
      return Value(blob ? Bytes(blob, blob + size) : Bytes{});
    }
  }
  return {};
}

Connection::Connection(const std::filesystem::path& file, Mode mode) {
  int flags = SQLITE_OPEN_FULLMUTEX;
  flags |= mode == Mode::ReadOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  if (mode == Mode::Create) flags |= SQLITE_OPEN_CREATE;
  int rc = sqlite3_open_v2(file.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // Closed only once its message and the system's reason are read.
    sqlite3* failed = std::exchange(db_, nullptr);
    try {
      throwSqlite(failed, rc, "open " + file.filename().string());
    } catch (...) {
      sqlite3_close_v2(failed);
      throw;
    }
  }
  // The store is the user's alone; its journal files take this mode from it.
  if (mode != Mode::ReadOnly) ::chmod(file.c_str(), 0600);
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  registerFoldFunction(db_);
  try {
    // Reading the header here turns a file that is not a store into error 259 at once.
    exec("PRAGMA schema_version");
    if (mode != Mode::ReadOnly) {
      exec("PRAGMA journal_mode=WAL");
      exec("PRAGMA synchronous=NORMAL");
    }
  } catch (...) {
    sqlite3_close_v2(db_);
    throw;
  }
}

Connection::~Connection() {
  sqlite3_close_v2(db_);
}

void Connection::exec(std::string_view sql) {
  std::string text(sql);
  char* error = nullptr;
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &error);
  sqlite3_free(error);
  if (rc != SQLITE_OK) throwSqlite(db_, rc, text);
}

int Connection::userVersion() {
  Statement s(db_, "PRAGMA user_version");
  return s.step() ? static_cast<int>(s.int64(0)) : 0;
}

bool Connection::hasTables() {
  Statement s(db_, "SELECT count(*) FROM sqlite_master WHERE type='table'");
  return s.step() && s.int64(0) > 0;
}

}  // namespace qn::store
