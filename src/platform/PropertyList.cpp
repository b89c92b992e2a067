/*
 * Converts between Value trees and XML property lists through libplist, and writes files through a
 * temporary that is renamed over the target. Parsing rejects empty or oversized input, nesting
 * past 64 levels, strings holding NUL, and node types with no Value form. interruptedWrites and
 * removeInterruptedWrites find and delete leftover temporaries by the naming pattern
 * writeFileAtomically uses.
 */
#include "platform/PropertyList.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace qn {

namespace {
// Property-list dates count from 2001-01-01.
constexpr double kReferenceDateOffset = kSecondsFrom1970To2001;
constexpr int kMaxDepth = 64;

struct PlistDeleter {
  void operator()(void* p) const { plist_free(static_cast<plist_t>(p)); }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

std::optional<Value> toValue(plist_t node, int depth) {
  // Depth counts from 0 at the root, so containers nested down to depth 64 still convert and a
  // node at depth 65 fails the whole parse.
  if (depth > kMaxDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      uint8_t b = 0;
      plist_get_bool_val(node, &b);
      return Value(b != 0);
    }
    case PLIST_UINT: {
      uint64_t u = 0;
      plist_get_uint_val(node, &u);
      return Value(static_cast<long long>(u));
    }
    case PLIST_REAL: {
      double d = 0;
      plist_get_real_val(node, &d);
      return Value(d);
    }
    case PLIST_STRING: {
      // A NUL inside a string is no XML: the list is damaged (and libplist's copying getter
      // would abort on it).
      uint64_t len = 0;
      const char* s = plist_get_string_ptr(node, &len);
      if (!s) return Value(std::string());
      if (std::memchr(s, '\0', len)) return std::nullopt;
      return Value(std::string(s, len));
    }
    case PLIST_DATA: {
      char* d = nullptr;
      uint64_t len = 0;
      plist_get_data_val(node, &d, &len);
      Bytes bytes(d, d + len);
      // libplist hands out a malloc'ed copy, which is freed once its bytes are copied.
      std::free(d);
      return Value(std::move(bytes));
    }
    case PLIST_DATE: {
      int32_t sec = 0, usec = 0;
      plist_get_date_val(node, &sec, &usec);
      // Example: sec 10 and usec 500000 give 10.5 seconds after the property-list reference date,
      // and adding the offset makes that count from the Unix epoch.
      return Value(Date{sec + usec / 1e6 + kReferenceDateOffset});
    }
    case PLIST_ARRAY: {
      Array out;
      uint32_t n = plist_array_get_size(node);
      for (uint32_t i = 0; i < n; ++i) {
        auto item = toValue(plist_array_get_item(node, i), depth + 1);
        // One element that cannot convert fails the whole list, not just that element.
        if (!item) return std::nullopt;
        out.push_back(std::move(*item));
      }
      return Value(std::move(out));
    }
    case PLIST_DICT: {
      Dictionary out;
      plist_dict_iter it = nullptr;
      plist_dict_new_iter(node, &it);
      for (;;) {
        char* key = nullptr;
        plist_t item = nullptr;
        plist_dict_next_item(node, it, &key, &item);
        // A null item marks the end of the dictionary, and the key is freed there as well.
        if (!item) {
          std::free(key);
          break;
        }
        auto v = toValue(item, depth + 1);
        std::string k(key ? key : "");
        std::free(key);
        if (!v) {
          std::free(it);
          return std::nullopt;
        }
        out.emplace(std::move(k), std::move(*v));
      }
      std::free(it);
      return Value(std::move(out));
    }
    default:
      return std::nullopt;
  }
}

plist_t toPlist(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      // Null has no property-list type and is written as an empty string, so it reads back as a
      // String.
      return plist_new_string("");
    case Value::Type::Bool:
      return plist_new_bool(v.boolValue() ? 1 : 0);
    case Value::Type::Integer:
      return plist_new_uint(static_cast<uint64_t>(v.int64Value()));
    case Value::Type::Real:
      return plist_new_real(v.doubleValue());
    case Value::Type::String:
      return plist_new_string(v.string()->c_str());
    case Value::Type::Data:
      return plist_new_data(reinterpret_cast<const char*>(v.data()->data()), v.data()->size());
    case Value::Type::Date: {
      double t = v.date()->secondsSince1970 - kReferenceDateOffset;
      auto sec = static_cast<int32_t>(t);
      // Splits into whole seconds and the remainder in microseconds, so 10.25 gives sec 10 and
      // usec 250000.
      return plist_new_date(sec, static_cast<int32_t>((t - sec) * 1e6));
    }
    case Value::Type::Array: {
      plist_t a = plist_new_array();
      // The container takes ownership of each appended child, so freeing the root frees the whole
      // tree.
      for (const auto& item : *v.array()) plist_array_append_item(a, toPlist(item));
      return a;
    }
    case Value::Type::Dictionary: {
      plist_t d = plist_new_dict();
      for (const auto& [k, item] : *v.dictionary())
        plist_dict_set_item(d, k.c_str(), toPlist(item));
      return d;
    }
  }
  return plist_new_string("");
}
}  // namespace

std::optional<Value> parsePropertyList(std::string_view xml, std::size_t maxBytes) {
  if (xml.size() > maxBytes || xml.empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
  if (!root) return std::nullopt;
  // From here the tree is owned, so it is freed after conversion whether toValue succeeds or not.
  PlistPtr owner(root);
  return toValue(root, 0);
}

std::string propertyListXML(const Value& value) {
  PlistPtr root(toPlist(value));
  char* xml = nullptr;
  uint32_t len = 0;
  plist_to_xml(static_cast<plist_t>(root.get()), &xml, &len);
  std::string out(xml ? xml : "", len);
  plist_to_xml_free(xml);
  return out;
}

namespace {
constexpr std::string_view kTemporarySuffix = ".XXXXXX";
}  // namespace

bool writeFileAtomically(const std::string& path, std::string_view bytes) {
  // A name of its own per write: two writers (two processes, or two threads) never write
  // into one temporary file. mkstemp makes it 0600.
  std::string tmp = path + std::string(kTemporarySuffix);
  // mkostemp replaces the trailing XXXXXX with six characters in place, so tmp then holds the real
  // name, such as "defaults.plist.a1B2c3".
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    // A failed or zero-length write removes the temporary and leaves the old target untouched.
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  // fsync comes before rename so the data is on disk before the name points at it. close is
  // checked too, and either failure discards the temporary.
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

std::vector<InterruptedWrite> interruptedWrites(const std::filesystem::path& dir) {
  // mkostemp's names: the target's, a dot and six letters or digits.
  const std::size_t suffix = kTemporarySuffix.size();
  std::vector<InterruptedWrite> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    // Skips names too short to carry a suffix and names without a '.' seven characters from the
    // end. Example: "cookies.txt.Ab12cd" passes, and its target is "cookies.txt".
    if (name.size() <= suffix || name[name.size() - suffix] != '.' || !entry.is_regular_file(ec))
      continue;
    if (std::all_of(name.end() - static_cast<std::ptrdiff_t>(suffix) + 1, name.end(),
                    [](unsigned char c) { return std::isalnum(c); }))
      found.push_back({entry.path(), dir / name.substr(0, name.size() - suffix)});
  }
  return found;
}

void removeInterruptedWrites(const std::filesystem::path& path) {
  std::error_code ec;
  // Only temporaries whose target has the same file name as path are removed, and removal errors
  // are ignored through ec.
  for (const auto& write : interruptedWrites(path.parent_path()))
    if (write.target.filename() == path.filename()) std::filesystem::remove(write.temporary, ec);
}

}  // namespace qn
