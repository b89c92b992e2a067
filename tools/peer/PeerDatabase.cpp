/*
 * Keeps the peer's accounts, passwords, messages, registrations, friendships and push tokens in
 * one SQLite connection guarded by one mutex. Each reader runs a SELECT over a whole table and
 * rebuilds the structs. Each save binds one row into INSERT OR REPLACE or DELETE through write,
 * which reports failures on standard error and does not throw. Message options go into a text
 * column as JSON. The constructor opens the file, limits its permissions and creates any missing
 * table, and throws when it cannot.
 */
#include "PeerDatabase.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <stdexcept>

#include "PeerState.h"

namespace qn::peer {

namespace {

// IF NOT EXISTS lets an existing file open with its rows kept. The saves insert without a column
// list, so each save's parameter order must follow the column order here.
constexpr const char* kSchema = R"(
  CREATE TABLE IF NOT EXISTS account (userID TEXT PRIMARY KEY, salt TEXT, authToken TEXT);
  CREATE TABLE IF NOT EXISTS password (userID TEXT PRIMARY KEY, password TEXT);
  CREATE TABLE IF NOT EXISTS message (id TEXT PRIMARY KEY, recipient TEXT, sender TEXT,
    audio BLOB, options TEXT, timestamp INTEGER, redacted INTEGER, played INTEGER,
    deleted INTEGER, badgeAtPlay INTEGER);
  CREATE TABLE IF NOT EXISTS registration (userID TEXT PRIMARY KEY, body TEXT,
    checkinMs INTEGER, count INTEGER);
  CREATE TABLE IF NOT EXISTS friendship (userID TEXT, friendID TEXT, trustLevel INTEGER,
    PRIMARY KEY (userID, friendID));
  CREATE TABLE IF NOT EXISTS token (userID TEXT PRIMARY KEY, token TEXT);
)";

// One prepared statement, finalized when it goes.
struct Statement {
  Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr); }
  // sqlite3_finalize on a null statement does nothing, so a statement that failed to prepare is
  // released safely.
  ~Statement() { sqlite3_finalize(stmt); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  std::string text(int column) const {
    const auto* p = sqlite3_column_text(stmt, column);
    // A NULL column gives a null pointer and so an empty string. Using the byte count keeps text
    // with embedded NUL bytes whole.
    return p ? std::string(reinterpret_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
             : std::string();
  }
  std::int64_t number(int column) const { return sqlite3_column_int64(stmt, column); }
  sqlite3_stmt* stmt = nullptr;
};

void bindText(sqlite3_stmt* stmt, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text at once, so a temporary such as optionsJson's
  // result in saveMessage may be destroyed before the statement steps.
  sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

std::string optionsJson(const MessageOptions& o) {
  nlohmann::json j = {{"senderName", o.senderName},
                      {"senderAddresses", o.senderAddresses},
                      {"audioType", o.audioType},
                      {"trustLevel", o.trustLevel}};
  // Optional fields are written only when set, so optionsFrom's contains checks give them back as
  // nullopt.
  if (o.groupID) j["groupID"] = *o.groupID;
  if (o.groupName) j["groupName"] = *o.groupName;
  if (o.location) {
    j["location"] = {{"lat", o.location->lat}, {"lon", o.location->lon}};
    if (o.location->accuracy) j["location"]["accuracy"] = *o.location->accuracy;
  }
  return j.dump();
}

MessageOptions optionsFrom(const std::string& text) {
  MessageOptions o;
  // With exceptions off, text that does not parse, an empty column included, gives a discarded
  // value rather than an object. The MessageOptions defaults then come back.
  auto j = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!j.is_object()) return o;
  // Each missing key keeps the default passed to value; audioType, for example, keeps the struct's
  // own default when absent.
  o.senderName = j.value("senderName", "");
  o.senderAddresses = j.value("senderAddresses", std::vector<std::string>{});
  o.audioType = j.value("audioType", o.audioType);
  o.trustLevel = j.value("trustLevel", o.trustLevel);
  if (j.contains("groupID")) o.groupID = j["groupID"].get<std::string>();
  if (j.contains("groupName")) o.groupName = j["groupName"].get<std::string>();
  if (j.contains("location")) {
    const auto& l = j["location"];
    MessageLocation location{l.value("lat", 0.0), l.value("lon", 0.0), std::nullopt};
    if (l.contains("accuracy")) location.accuracy = l["accuracy"].get<double>();
    o.location = location;
  }
  return o;
}

}  // namespace

PeerDatabase::PeerDatabase(const std::filesystem::path& file) : file_(file) {
  // Closes any handle that a failed open still created, so no connection is left behind by the
  // throw.
  auto fail = [&](const std::string& why) {
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
    throw std::runtime_error(fmt::format("cannot keep state in {}: {}", file.string(), why));
  };
  if (sqlite3_open(file.c_str(), &db_) != SQLITE_OK)
    fail(db_ ? sqlite3_errmsg(db_) : "out of memory");
  std::error_code ec;  // it holds passwords
  // Sets owner read and write only; a failure to change them is left in ec and ignored.
  std::filesystem::permissions(
      file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write, ec);
  // Waits up to 5000 ms for a lock held by another connection to the same file before a statement
  // fails as busy.
  sqlite3_busy_timeout(db_, 5000);
  char* error = nullptr;
  if (sqlite3_exec(db_, kSchema, nullptr, nullptr, &error) != SQLITE_OK) {
    // Uses the message from sqlite3_exec if there is one, else the connection's own. sqlite3_free
    // releases the former and accepts null.
    std::string why = error ? error : sqlite3_errmsg(db_);
    sqlite3_free(error);
    fail(why);
  }
}

PeerDatabase::~PeerDatabase() {
  sqlite3_close(db_);
}

std::vector<Account> PeerDatabase::accounts() const {
  // Every calling thread shares one connection, so each read and write holds mutex_ for its whole
  // statement.
  std::lock_guard lock(mutex_);
  std::vector<Account> out;
  Statement s(db_, "SELECT userID, salt, authToken FROM account");
  while (sqlite3_step(s.stmt) == SQLITE_ROW) out.push_back({s.text(0), s.text(1), s.text(2)});
  return out;
}

std::map<std::string, std::string> PeerDatabase::passwords() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  Statement s(db_, "SELECT userID, password FROM password");
  while (sqlite3_step(s.stmt) == SQLITE_ROW) out[s.text(0)] = s.text(1);
  return out;
}

std::vector<StoredMessage> PeerDatabase::messages() const {
  std::lock_guard lock(mutex_);
  std::vector<StoredMessage> out;
  Statement s(db_,
              "SELECT id, recipient, sender, audio, options, timestamp, redacted, played, "
              "deleted, badgeAtPlay FROM message");
  while (sqlite3_step(s.stmt) == SQLITE_ROW) {
    StoredMessage m;
    m.id = s.text(0);
    m.recipient = s.text(1);
    m.sender = s.text(2);
    // An empty or NULL blob gives a null pointer, and the audio then stays empty, meaning a
    // message without audio.
    if (const void* audio = sqlite3_column_blob(s.stmt, 3))
      m.audio.assign(static_cast<const char*>(audio),
                     static_cast<std::size_t>(sqlite3_column_bytes(s.stmt, 3)));
    m.options = optionsFrom(s.text(4));
    m.timestamp = static_cast<std::uint64_t>(s.number(5));
    // The flags are stored as 0 or 1; any nonzero value reads back as true.
    m.redacted = s.number(6) != 0;
    m.played = s.number(7) != 0;
    m.deleted = s.number(8) != 0;
    m.badgeAtPlay = static_cast<int>(s.number(9));
    out.push_back(std::move(m));
  }
  return out;
}

std::vector<StoredRegistration> PeerDatabase::registrations() const {
  std::lock_guard lock(mutex_);
  std::vector<StoredRegistration> out;
  Statement s(db_, "SELECT userID, body, checkinMs, count FROM registration");
  while (sqlite3_step(s.stmt) == SQLITE_ROW)
    out.push_back({s.text(0), s.text(1), static_cast<std::uint64_t>(s.number(2)),
                   static_cast<int>(s.number(3))});
  return out;
}

std::vector<StoredFriendship> PeerDatabase::friendships() const {
  std::lock_guard lock(mutex_);
  std::vector<StoredFriendship> out;
  Statement s(db_, "SELECT userID, friendID, trustLevel FROM friendship");
  while (sqlite3_step(s.stmt) == SQLITE_ROW)
    out.push_back({s.text(0), s.text(1), static_cast<int>(s.number(2))});
  return out;
}

std::map<std::string, std::string> PeerDatabase::tokens() const {
  std::lock_guard lock(mutex_);
  std::map<std::string, std::string> out;
  Statement s(db_, "SELECT userID, token FROM token");
  while (sqlite3_step(s.stmt) == SQLITE_ROW) out[s.text(0)] = s.text(1);
  return out;
}

void PeerDatabase::write(const char* sql, const std::function<void(sqlite3_stmt*)>& bind) {
  std::lock_guard lock(mutex_);
  Statement s(db_, sql);
  // A statement that failed to prepare is neither bound nor stepped. It falls through to the
  // report below with SQLite's message.
  if (s.stmt) bind(s.stmt);
  // A change finishes its single step with SQLITE_DONE. Anything else, a constraint failure or a
  // busy timeout included, is printed and the caller goes on.
  if (!s.stmt || sqlite3_step(s.stmt) != SQLITE_DONE)
    fmt::print(stderr, "ombrel-peer: could not write to {}: {}\n", file_.string(),
               sqlite3_errmsg(db_));
}

void PeerDatabase::saveAccount(const Account& account) {
  write("INSERT OR REPLACE INTO account VALUES (?, ?, ?)", [&](sqlite3_stmt* stmt) {
    bindText(stmt, 1, account.userID);
    bindText(stmt, 2, account.salt);
    bindText(stmt, 3, account.authToken);
  });
}

void PeerDatabase::savePassword(const std::string& userID, const std::string& password) {
  write("INSERT OR REPLACE INTO password VALUES (?, ?)", [&](sqlite3_stmt* stmt) {
    bindText(stmt, 1, userID);
    bindText(stmt, 2, password);
  });
}

void PeerDatabase::saveMessage(const StoredMessage& m) {
  // The ten parameters follow the message table's column order. Because id is the primary key, a
  // re-save after a redact or a mark replaces the row.
  write("INSERT OR REPLACE INTO message VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        [&](sqlite3_stmt* stmt) {
          bindText(stmt, 1, m.id);
          bindText(stmt, 2, m.recipient);
          bindText(stmt, 3, m.sender);
          // Bound as a blob, so the audio's bytes are stored as they are.
          sqlite3_bind_blob(stmt, 4, m.audio.data(), static_cast<int>(m.audio.size()),
                            SQLITE_TRANSIENT);
          bindText(stmt, 5, optionsJson(m.options));
          sqlite3_bind_int64(stmt, 6, static_cast<sqlite3_int64>(m.timestamp));
          sqlite3_bind_int(stmt, 7, m.redacted);
          sqlite3_bind_int(stmt, 8, m.played);
          sqlite3_bind_int(stmt, 9, m.deleted);
          sqlite3_bind_int(stmt, 10, m.badgeAtPlay);
        });
}

void PeerDatabase::saveRegistration(const StoredRegistration& r) {
  write("INSERT OR REPLACE INTO registration VALUES (?, ?, ?, ?)", [&](sqlite3_stmt* stmt) {
    bindText(stmt, 1, r.userID);
    bindText(stmt, 2, r.body);
    sqlite3_bind_int64(stmt, 3, static_cast<sqlite3_int64>(r.checkinMs));
    sqlite3_bind_int(stmt, 4, r.count);
  });
}

void PeerDatabase::removeRegistration(const std::string& userID) {
  // Deleting a userID that has no row changes nothing and still reaches SQLITE_DONE, so nothing is
  // reported.
  write("DELETE FROM registration WHERE userID = ?",
        [&](sqlite3_stmt* stmt) { bindText(stmt, 1, userID); });
}

void PeerDatabase::saveFriendship(const StoredFriendship& f) {
  // The key is the pair, so each direction of a friendship is its own row, and saving it again
  // replaces its trustLevel.
  write("INSERT OR REPLACE INTO friendship VALUES (?, ?, ?)", [&](sqlite3_stmt* stmt) {
    bindText(stmt, 1, f.userID);
    bindText(stmt, 2, f.friendID);
    sqlite3_bind_int(stmt, 3, f.trustLevel);
  });
}

void PeerDatabase::saveToken(const std::string& userID, const std::string& token) {
  write("INSERT OR REPLACE INTO token VALUES (?, ?)", [&](sqlite3_stmt* stmt) {
    bindText(stmt, 1, userID);
    bindText(stmt, 2, token);
  });
}

}  // namespace qn::peer
