/*
 * Picks where a profile's secrets live and builds the matching keychain. choose gathers the
 * profile's record, the `keychain` setting and whether the Secret Service answers;
 * chooseKeychainStore decides; make records a new choice and returns a file, Secret Service or
 * unavailable keychain. The file keychain rereads and rewrites one whole property list under its
 * mutex on every call, keyed by service and account. The Secret Service keychain tags each entry
 * with the profile's folder as an attribute so profiles stay apart. shared() builds the default
 * lazily under a mutex, and setShared replaces it.
 */
#include "platform/Keychain.h"

#include <fmt/format.h>
#include <libsecret/secret.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/Config.h"
#include "platform/Log.h"
#include "platform/PropertyList.h"

namespace qn {

namespace {
// Guards sharedKeychain for both shared() and setShared().
std::mutex sharedMutex;
std::shared_ptr<Keychain> sharedKeychain;

// One schema for every entry, built once and passed to libsecret by address, so it is a
// function-local static; the entry with a null name ends the attribute list.
const SecretSchema* schema() {
  static const SecretSchema s = {"org.ombrel.Password",
                                 SECRET_SCHEMA_NONE,
                                 {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr,
                                 nullptr};
  return &s;
}

constexpr const char* kStoreRecordName = "keychain-store";
constexpr const char* kKeychainFileName = "keychain.plist";
constexpr std::string_view kSecretServiceName = "secret-service", kFileName = "file";
}  // namespace

// Builds the default keychain on the first call, under the lock so that two threads never make
// two.
Keychain& Keychain::shared() {
  std::lock_guard lock(sharedMutex);
  if (!sharedKeychain) sharedKeychain = makeDefault();
  return *sharedKeychain;
}

void Keychain::setShared(std::shared_ptr<Keychain> keychain) {
  std::lock_guard lock(sharedMutex);
  sharedKeychain = std::move(keychain);
}

KeychainChoice Keychain::choose() {
  return chooseKeychainStore(rememberedKeychainStore(Config::shared().configPath()),
                             Config::shared().get("keychain"), SecretServiceKeychain::answers());
}

// A refused choice (no store) gives an UnavailableKeychain that carries the notice as its problem,
// and nothing is recorded or logged. Otherwise a new choice is recorded first, so the next run
// takes the remembered branch; a failed record is only logged, and the keychain is still made.
std::shared_ptr<Keychain> Keychain::make(const KeychainChoice& choice) {
  if (!choice.store) return std::make_shared<UnavailableKeychain>(choice.notice);
  auto dir = Config::shared().configDir();
  if (choice.isNew && !rememberKeychainStore(dir, *choice.store))
    log("Could not record where this profile keeps its secrets");
  if (!choice.notice.empty()) log("{}", choice.notice);
  if (*choice.store == KeychainStore::File)
    return std::make_shared<FileKeychain>(dir / kKeychainFileName);
  // A Secret Service that the profile already uses but that does not answer now is refused here
  // rather than replaced by the file, so its secrets are never looked for or written in the wrong
  // place.
  if (!choice.secretServiceAnswers) {
    log("The Secret Service that holds this profile's secrets does not answer");
    return std::make_shared<UnavailableKeychain>();
  }
  // The canonical folder, so "p" and "./p" name one profile.
  std::error_code ec;
  // On error the folder is used as given, so the profile attribute then takes that spelling.
  auto canonical = std::filesystem::weakly_canonical(dir, ec);
  return std::make_shared<SecretServiceKeychain>((ec ? dir : canonical).string());
}

std::shared_ptr<Keychain> Keychain::makeDefault() {
  return make(choose());
}

// Worked cases: File remembered with "secret-service" configured stays File, and isNew is false.
// With nothing remembered: "" and an answering bus gives SecretService; "secret-service" with no
// answer gives no store and a notice; "" with no answer gives File and a notice.
KeychainChoice chooseKeychainStore(std::optional<KeychainStore> remembered,
                                   std::string_view configured, bool secretServiceAnswers) {
  // isNew holds only when nothing is remembered; the bus answer is copied in whatever is chosen.
  KeychainChoice choice{.isNew = !remembered, .secretServiceAnswers = secretServiceAnswers};
  if (remembered) {
    choice.store = remembered;
  } else if (configured == kFileName || secretServiceAnswers) {
    choice.store = configured == kFileName ? KeychainStore::File : KeychainStore::SecretService;
  } else if (configured == kSecretServiceName) {
    // Asked for by name: the secrets never land elsewhere unasked.
    choice.notice =
        "keychain=secret-service: no keyring (Secret Service) answers on the session bus; "
        "keychain=file keeps this profile's secrets in a file only you can read";
  } else {
    choice.store = KeychainStore::File;
    choice.notice =
        "no keyring (Secret Service) answers on the session bus: this new profile keeps its "
        "secrets in a file only you can read (keychain=file)";
  }
  return choice;
}

// Only the first whitespace-separated word of the record counts; an unknown word or a missing
// record falls through to the check for a keychain file.
std::optional<KeychainStore> rememberedKeychainStore(const std::filesystem::path& configDir) {
  std::ifstream in(configDir / kStoreRecordName);
  std::string name;
  if (in >> name) {
    if (name == kSecretServiceName) return KeychainStore::SecretService;
    if (name == kFileName) return KeychainStore::File;
  }
  std::error_code ec;
  // The error-code overload keeps an unreadable folder from throwing; it then reads as no keychain
  // file.
  if (std::filesystem::exists(configDir / kKeychainFileName, ec)) return KeychainStore::File;
  return std::nullopt;
}

bool rememberKeychainStore(const std::filesystem::path& configDir, KeychainStore store) {
  std::string name(store == KeychainStore::File ? kFileName : kSecretServiceName);
  // Writes the name and a newline, the form that rememberedKeychainStore reads back with >>.
  return writeFileAtomically((configDir / kStoreRecordName).string(), name + "\n");
}

// --- file -------------------------------------------------------------------------------

FileKeychain::FileKeychain(std::filesystem::path file) : file_(std::move(file)) {}

namespace {
// A keychain file holds a few short entries; this is far more than any would need.
constexpr std::uintmax_t kKeychainFileLimit = 1 << 20;

// No file holds no entries; a file that cannot be read or is not our list is an error, so
// no caller takes its entries for missing and no write replaces them. `problem` says which.
std::optional<Dictionary> readEntries(const std::filesystem::path& file, std::string* problem) {
  const std::string name = "the keychain file " + file.string();
  std::error_code ec;
  const auto status = std::filesystem::status(file, ec);
  // Checked before ec, so a missing file is never reported as unreadable; the empty list lets the
  // first store create the file.
  if (status.type() == std::filesystem::file_type::not_found) return Dictionary{};
  if (ec) {
    *problem = name + " cannot be read: " + ec.message();
    return std::nullopt;
  }
  if (std::filesystem::is_directory(status)) {
    *problem = name + " is a folder";
    return std::nullopt;
  }
  // Every look-up reads the whole file: one grown far beyond any list of accounts (damaged,
  // or filled by something else) would stall each of them.
  if (const auto bytes = std::filesystem::file_size(file, ec); !ec && bytes > kKeychainFileLimit) {
    *problem = fmt::format("{} is too large to be a keychain ({} bytes; at most {} are read)", name,
                           bytes, kKeychainFileLimit);
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Checked after the read: a file that failed to open yields empty text, and this reports it as
  // unreadable rather than empty.
  if (!in.is_open() || in.bad()) {
    *problem = name + " cannot be read";
    return std::nullopt;
  }
  // An empty file is an error rather than an empty list, so a store never replaces it with a fresh
  // list.
  if (text.empty()) {
    *problem = name + " is empty";
    return std::nullopt;
  }
  auto parsed = parsePropertyList(text);
  // A valid property list whose top level is not a dictionary also counts as damaged.
  if (!parsed || !parsed->dictionary()) {
    *problem = name + " is damaged";
    return std::nullopt;
  }
  return *parsed->dictionary();
}

// Joins service and account with a newline: service "mail" and account "a" give "mail\na".
std::string entryKey(std::string_view service, std::string_view account) {
  return std::string(service) + "\n" + std::string(account);
}
}  // namespace

// A read error returns Failed with its problem, so a caller never takes it for absence; an entry
// whose value is not a string counts as NotFound.
Keychain::Result FileKeychain::find(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  std::string problem;
  auto entries = readEntries(file_, &problem);
  if (!entries) return {Failed, std::nullopt, problem};
  auto it = entries->find(entryKey(service, account));
  if (it == entries->end() || !it->second.string()) return {NotFound, std::nullopt};
  return {Ok, *it->second.string()};
}

// Read, change and rewrite happen under one lock, so two calls on this object cannot lose each
// other's entries. A file that fails to read is never rewritten, and the problem text is dropped
// here.
int FileKeychain::store(std::string_view service, std::string_view account,
                        std::string_view secret) {
  std::lock_guard lock(mutex_);
  std::string problem;
  auto entries = readEntries(file_, &problem);
  if (!entries) return Failed;
  entries->insert_or_assign(entryKey(service, account), Value(std::string(secret)));
  return writeFileAtomically(file_.string(), propertyListXML(Value(*entries))) ? Ok : Failed;
}

int FileKeychain::remove(std::string_view service, std::string_view account) {
  std::lock_guard lock(mutex_);
  std::string problem;
  auto entries = readEntries(file_, &problem);
  if (!entries) return Failed;
  // erase returns how many entries went; zero gives NotFound without rewriting the file.
  if (!entries->erase(entryKey(service, account))) return NotFound;
  return writeFileAtomically(file_.string(), propertyListXML(Value(*entries))) ? Ok : Failed;
}

// --- Secret Service ---------------------------------------------------------------------

bool SecretServiceKeychain::answers() {
  // Without a session bus address there is nothing to ask, so this says no without calling
  // libsecret.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  GError* error = nullptr;
  // Only a successful connection counts; the service object is released at once.
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    if (error) g_error_free(error);
    return false;
  }
  g_object_unref(service);
  return true;
}

// A search rather than a plain lookup: a lookup answers "nothing" both when there is no
// entry and when the keyring stays locked (its unlock prompt dismissed), and only the first
// may be taken for missing. It matches the attributes alone: a locked keyring cannot match
// an item's schema name, so with it a locked entry would not be found at all.
Keychain::Result SecretServiceKeychain::find(std::string_view service, std::string_view account) {
  // Copied into strings so that each attribute handed to libsecret ends in a NUL, which a
  // string_view need not.
  std::string s(service), a(account);
  GHashTable* attributes = secret_attributes_build(schema(), "service", s.c_str(), "account",
                                                   a.c_str(), "profile", profile_.c_str(), nullptr);
  GError* error = nullptr;
  GList* items = secret_service_search_sync(
      nullptr, /*schema=*/nullptr, attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr,
      &error);
  g_hash_table_unref(attributes);
  // Any error from the search returns Failed, never NotFound.
  if (error) {
    log("The Secret Service could not be searched: {}", error->message);
    g_error_free(error);
    return {Failed, std::nullopt, "the keyring is locked or not running"};
  }
  if (!items) return {NotFound, std::nullopt};
  // Only the first matching item is read.
  auto* item = static_cast<SecretItem*>(items->data);
  SecretValue* secret = secret_item_get_locked(item) ? nullptr : secret_item_get_secret(item);
  // Stays Failed unless the item is unlocked and its secret has text.
  Result r{Failed, std::nullopt, "the keyring is locked"};
  if (const gchar* text = secret ? secret_value_get_text(secret) : nullptr) r = {Ok, text};
  if (secret) secret_value_unref(secret);
  g_list_free_full(items, g_object_unref);
  return r;
}

int SecretServiceKeychain::store(std::string_view service, std::string_view account,
                                 std::string_view secret) {
  std::string s(service), a(account), value(secret);
  // The label names the service and the profile folder, so entries from different profiles can be
  // told apart by their label.
  std::string label = "Ombrel " + s + " (" + profile_ + ")";
  GError* error = nullptr;
  // Goes into the default collection with all three attributes, the same ones find matches on.
  gboolean ok = secret_password_store_sync(
      schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), nullptr, &error, "service",
      s.c_str(), "account", a.c_str(), "profile", profile_.c_str(), nullptr);
  // The error text is dropped; only the returned flag decides the result.
  if (error) g_error_free(error);
  return ok ? Ok : Failed;
}

int SecretServiceKeychain::remove(std::string_view service, std::string_view account) {
  std::string s(service), a(account);
  GError* error = nullptr;
  // Unlike find, this matches by schema as well as attributes. A false result without an error
  // means nothing matched, which gives NotFound.
  gboolean removed =
      secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                                 a.c_str(), "profile", profile_.c_str(), nullptr);
  if (error) {
    g_error_free(error);
    return Failed;
  }
  return removed ? Ok : NotFound;
}

}  // namespace qn
