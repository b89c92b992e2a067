#pragma once
// A small predicate tree over an entity's attributes and to-one relationships. The same tree
// becomes SQL (every value a bound parameter) and is evaluated in memory on objects with
// unsaved changes, with the same answers: nil equals nil, an ordering test against nil is
// false, numbers compare as numbers and strings byte by byte.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Value.h"
#include "platform/store/Model.h"

namespace qn::store {

class ManagedObject;

class Predicate {
 public:
  enum class Op { True, Eq, Ne, Lt, Le, Gt, Ge, And, Or, Not, Contains };

  Predicate();  // matches everything
  static Predicate eq(std::string key, Value value);
  static Predicate ne(std::string key, Value value);
  static Predicate lt(std::string key, Value value);
  static Predicate le(std::string key, Value value);
  static Predicate gt(std::string key, Value value);
  static Predicate ge(std::string key, Value value);
  static Predicate isNil(std::string key) { return eq(std::move(key), Value()); }
  static Predicate notNil(std::string key) { return ne(std::move(key), Value()); }
  // The string attribute contains `text`, ignoring case and diacritics (nil contains nothing).
  static Predicate containsFolded(std::string key, std::string_view text);
  // The string attribute begins with `prefix` (not empty), as a range, so SQL and the
  // in-memory test agree byte for byte.
  static Predicate beginsWith(std::string key, std::string prefix);
  // To-one identity: the relationship points at `object` (nil when null).
  static Predicate eq(std::string key, const ManagedObject* object);

  Predicate operator&&(const Predicate& other) const;
  Predicate operator||(const Predicate& other) const;
  Predicate operator!() const;

  // An equality every match must meet (the test itself, or one joined to the rest by AND):
  // the column's slot and the value as the test compares it. None when there is no such test.
  std::optional<std::pair<int, Value>> requiredEquality(const Entity& entity) const;

  // Appends the WHERE expression for `entity`; values go to `binds` in order.
  void appendSql(const Entity& entity, std::string& sql, std::vector<Value>& binds) const;
  bool evaluate(const ManagedObject& object) const;
  // The same test on a row's values in slot order (an object's last saved values).
  bool evaluate(const Entity& entity, const std::vector<Value>& values) const;

 private:
  struct Node;
  explicit Predicate(std::shared_ptr<const Node> node) : node_(std::move(node)) {}
  static Predicate compare(Op op, std::string key, Value value);
  int evaluateNode(const Entity& entity, const std::vector<Value>& values) const;
  std::shared_ptr<const Node> node_;
};

// Three-way comparison of two stored values in SQLite's order: null, then numbers (booleans
// and dates as numbers), then text, then bytes.
int compareValues(const Value& a, const Value& b);
// A hash that agrees with compareValues: values that compare equal hash alike. None for a
// value that compares equal to values of other hashes (a number that is not a number).
std::optional<std::size_t> equalityHash(const Value& v);

}  // namespace qn::store
