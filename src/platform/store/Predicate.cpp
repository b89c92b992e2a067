/*
 * Builds immutable predicate trees and runs each one in two ways: appendSql walks the tree into a
 * WHERE clause with bound values, and evaluateNode walks it over a row's values in slot order.
 * Both paths send every leaf through columnFor, which finds the key's column or throws, and
 * through normalized, which turns the test value into the column's kind, so both compare the same
 * values. compareValues and equalityHash give the in-memory order and a hash that agrees with it.
 * evaluate3 combines the children's results using true, false and unknown.
 */
#include "platform/store/Predicate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "platform/store/ManagedObject.h"
#include "platform/store/Sqlite.h"
#include "platform/store/StoreError.h"
#include "platform/store/TextFold.h"

namespace qn::store {

// Nodes are const and held by shared_ptr, so combining predicates shares subtrees instead of
// copying them. Only And, Or and Not use children; only leaves use key and value.
struct Predicate::Node {
  Op op = Op::True;
  std::string key;
  Value value;
  std::vector<std::shared_ptr<const Node>> children;
};

// A default Node has op True, so an empty predicate writes "1" and evaluates to true.
Predicate::Predicate() : node_(std::make_shared<Node>()) {}

Predicate Predicate::compare(Op op, std::string key, Value value) {
  auto node = std::make_shared<Node>();
  node->op = op;
  node->key = std::move(key);
  node->value = std::move(value);
  return Predicate(std::move(node));
}

Predicate Predicate::eq(std::string key, Value value) {
  return compare(Op::Eq, std::move(key), std::move(value));
}
Predicate Predicate::ne(std::string key, Value value) {
  return compare(Op::Ne, std::move(key), std::move(value));
}
Predicate Predicate::lt(std::string key, Value value) {
  return compare(Op::Lt, std::move(key), std::move(value));
}
Predicate Predicate::le(std::string key, Value value) {
  return compare(Op::Le, std::move(key), std::move(value));
}
Predicate Predicate::gt(std::string key, Value value) {
  return compare(Op::Gt, std::move(key), std::move(value));
}
Predicate Predicate::ge(std::string key, Value value) {
  return compare(Op::Ge, std::move(key), std::move(value));
}

// Only the search text is folded here; the column is folded when the test runs, by qn_fold in SQL
// or foldForSearch in memory.
Predicate Predicate::containsFolded(std::string key, std::string_view text) {
  return compare(Op::Contains, std::move(key), Value(foldForSearch(text)));
}

// The relationship column holds the target's primary key as an integer. A null object gives a nil
// value, which appendSql writes as IS NULL.
Predicate Predicate::eq(std::string key, const ManagedObject* object) {
  return eq(std::move(key),
            object ? Value(static_cast<long long>(object->objectID().pk)) : Value());
}

Predicate Predicate::beginsWith(std::string key, std::string prefix) {
  // Every text that starts with p sorts at or after p and before p with its last byte raised.
  std::string upper = prefix;
  upper.back() = static_cast<char>(upper.back() + 1);
  return ge(key, Value(std::move(prefix))) && lt(std::move(key), Value(std::move(upper)));
}

// A True operand is dropped, so chaining from a default Predicate() builds no extra And nodes. For
// example, Predicate() && eq("a", 1) is just the eq leaf.
Predicate Predicate::operator&&(const Predicate& other) const {
  if (node_->op == Op::True) return other;
  if (other.node_->op == Op::True) return *this;
  auto node = std::make_shared<Node>();
  node->op = Op::And;
  node->children = {node_, other.node_};
  return Predicate(std::move(node));
}

// Unlike &&, True operands are kept here; True OR x is written as (1 OR x).
Predicate Predicate::operator||(const Predicate& other) const {
  auto node = std::make_shared<Node>();
  node->op = Op::Or;
  node->children = {node_, other.node_};
  return Predicate(std::move(node));
}

Predicate Predicate::operator!() const {
  auto node = std::make_shared<Node>();
  node->op = Op::Not;
  node->children = {node_};
  return Predicate(std::move(node));
}

namespace {

// The ranks follow SQLite's storage-class order. Every kind not listed falls to rank 3 with bytes,
// and compareValues treats such a value as empty bytes.
int typeRank(const Value& v) {
  switch (v.type()) {
    case Value::Type::Null:
      return 0;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real:
    case Value::Type::Date:
      return 1;
    case Value::Type::String:
      return 2;
    default:
      return 3;
  }
}

bool isReal(const Value& v) {
  return v.type() == Value::Type::Real || v.type() == Value::Type::Date;
}
double asDouble(const Value& v) {
  return v.date() ? v.date()->secondsSince1970 : v.doubleValue();
}

template <class T>
int threeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

// Throws kInvalidRequest when the entity has no such property or the property has no stored column
// (slot below 0).
const Property& columnFor(const Entity& entity, const std::string& key) {
  const Property* p = entity.property(key);
  if (!p || p->slot < 0)
    throw StoreException{{StoreError::kInvalidRequest,
                          "keypath " + key + " not found in entity " + entity.name(),
                          {}}};
  return *p;
}

}  // namespace

// Values of different ranks order by rank alone, so any number sorts before any string, whatever
// its value.
int compareValues(const Value& a, const Value& b) {
  int ra = typeRank(a), rb = typeRank(b);
  if (ra != rb) return threeWay(ra, rb);
  switch (ra) {
    case 0:
      return 0;
    case 1:
      // If either side is real or a date, both sides compare as doubles. For example, integer 2
      // against real 2.5 gives -1. Two integers compare exactly as int64.
      if (isReal(a) || isReal(b)) return threeWay(asDouble(a), asDouble(b));
      return threeWay(a.int64Value(), b.int64Value());
    case 2:
      return threeWay(*a.string(), *b.string());  // unsigned bytes, like SQLite's BINARY
    default: {
      const Bytes empty;
      const Bytes& x = a.data() ? *a.data() : empty;
      const Bytes& y = b.data() ? *b.data() : empty;
      return threeWay(x, y);
    }
  }
}

std::optional<std::size_t> equalityHash(const Value& v) {
  // The rank joins in, so null, 0, "" and empty bytes fall in different places.
  auto mixed = [rank = typeRank(v)](std::size_t h) { return h ^ (std::size_t(rank) << 61); };
  switch (typeRank(v)) {
    case 0:
      return mixed(0);
    case 1: {
      // Integers compare exactly, mixed kinds as doubles: equal either way means equal doubles.
      double d = isReal(v) ? asDouble(v) : static_cast<double>(v.int64Value());
      // NaN is not equal even to itself, so it has no hash that could agree with compareValues.
      if (std::isnan(d)) return std::nullopt;
      if (d == 0) d = 0;  // -0 equals 0
      return mixed(std::hash<double>{}(d));
    }
    case 2:
      return mixed(std::hash<std::string_view>{}(*v.string()));
    default: {
      // Anything not bytes compares as empty bytes.
      const Bytes* b = v.data();
      return mixed(std::hash<std::string_view>{}(
          b ? std::string_view(reinterpret_cast<const char*>(b->data()), b->size())
            : std::string_view()));
    }
  }
}

namespace {
// The value a comparison uses, in the column's kind, so SQL and memory compare alike.
Value normalized(const Property& column, const Value& value) {
  // Null passes through for every column kind, so nil tests never throw here.
  if (value.isNull()) return value;
  bool number = value.isNumber() || value.date();
  // Relationships are stored as integer primary keys, so they normalize like Integer columns.
  switch (column.isRelationship ? AttributeType::Integer : column.type) {
    case AttributeType::Integer:
    case AttributeType::Bool:
      if (value.type() == Value::Type::Real) return value;  // 1.5 compares as 1.5
      // Other numbers and dates are cut down to int64 to match what an integer column stores.
      if (number) return Value(static_cast<long long>(value.int64Value()));
      break;
    case AttributeType::Double:
    case AttributeType::Date:
      if (number) return Value(asDouble(value));
      break;
    case AttributeType::String:
      if (value.string()) return value;
      break;
    case AttributeType::Bytes:
      if (value.data()) return value;
      break;
  }
  // Reached when the value's kind does not fit the column, for example a string tested against an
  // Integer column.
  throw StoreException{
      {StoreError::kInvalidRequest, "value of the wrong kind compared with " + column.name, {}}};
}

// SQL's three-valued logic: 1 true, 0 false, -1 unknown (an ordering test against nil).
int evaluate3(const Predicate::Op op, const std::vector<int>& parts) {
  // Not keeps unknown as unknown and otherwise inverts 1 and 0.
  if (op == Predicate::Op::Not) return parts[0] < 0 ? -1 : !parts[0];
  bool isAnd = op == Predicate::Op::And;
  bool unknown = false;
  for (int p : parts) {
    // The first deciding child ends the loop: 0 for And, 1 for Or. Otherwise any unknown makes the
    // result unknown. For example, And(1, -1) gives -1, Or(0, -1) gives -1 and Or(-1, 1) gives 1.
    if (p == (isAnd ? 0 : 1)) return p;
    unknown |= p < 0;
  }
  return unknown ? -1 : (isAnd ? 1 : 0);
}
}  // namespace

// Binds are appended in the same order their "?" appear, so the caller can bind them by position
// starting at 1.
void Predicate::appendSql(const Entity& entity, std::string& sql, std::vector<Value>& binds) const {
  const Node& n = *node_;
  switch (n.op) {
    case Op::True:
      sql += "1";
      return;
    case Op::And:
    case Op::Or:
      sql += "(";
      Predicate(n.children[0]).appendSql(entity, sql, binds);
      sql += n.op == Op::And ? " AND " : " OR ";
      Predicate(n.children[1]).appendSql(entity, sql, binds);
      sql += ")";
      return;
    case Op::Not:
      sql += "NOT (";
      Predicate(n.children[0]).appendSql(entity, sql, binds);
      sql += ")";
      return;
    default:
      break;
  }
  // Leaves resolve and normalize here, so an unknown key or a wrong-kind value throws before any
  // SQL is appended for this leaf.
  const Property& column = columnFor(entity, n.key);
  Value value = normalized(column, n.value);
  // qn_fold of a NULL column is NULL, and instr then gives NULL, so nil never matches. This agrees
  // with the in-memory check.
  if (n.op == Op::Contains) {
    // instr() needs no escaping: '%' and '_' in the search text are plain characters.
    sql += "instr(qn_fold(" + sqlName(column.name) + "), ?) > 0";
    binds.push_back(std::move(value));
    return;
  }
  sql += sqlName(column.name);
  // A nil test is written out (no outside data in it) so the planner can use the index.
  if (value.isNull() && (n.op == Op::Eq || n.op == Op::Ne)) {
    sql += n.op == Op::Eq ? " IS NULL" : " IS NOT NULL";
    return;
  }
  // "IS" and "IS NOT" make nil equal nil, as the in-memory test does.
  static constexpr const char* kOps[] = {"", " IS ", " IS NOT ", " < ", " <= ", " > ", " >= "};
  // The Op enum's order (True, Eq, Ne, Lt, Le, Gt, Ge) indexes this table. Contains and the
  // combining ops were handled above.
  sql += kOps[static_cast<int>(n.op)];
  sql += "?";
  binds.push_back(std::move(value));
}

// Looks depth first through And nodes only and returns the first Eq leaf it finds. Or and Not stop
// the search, because matches need not meet their children's tests.
std::optional<std::pair<int, Value>> Predicate::requiredEquality(const Entity& entity) const {
  const Node& n = *node_;
  if (n.op == Op::And) {
    for (auto& child : n.children)
      if (auto found = Predicate(child).requiredEquality(entity)) return found;
    return std::nullopt;
  }
  if (n.op != Op::Eq) return std::nullopt;
  const Property& column = columnFor(entity, n.key);
  // The value is normalized as in appendSql, so a caller can match it against stored values with
  // compareValues or equalityHash.
  return std::pair(column.slot, normalized(column, n.value));
}

bool Predicate::evaluate(const ManagedObject& object) const {
  return evaluateNode(object.entity(), object.primitiveValues()) == 1;
}

bool Predicate::evaluate(const Entity& entity, const std::vector<Value>& values) const {
  return evaluateNode(entity, values) == 1;
}

// Returns 1 for true, 0 for false and -1 for unknown; the public evaluate overloads count only 1
// as a match.
int Predicate::evaluateNode(const Entity& entity, const std::vector<Value>& values) const {
  const Node& n = *node_;
  switch (n.op) {
    case Op::True:
      return 1;
    case Op::And:
    case Op::Or:
    case Op::Not: {
      std::vector<int> parts;
      // Every child is evaluated, with no short circuit, before evaluate3 decides. A child that
      // throws therefore throws even when an earlier child would decide the result.
      for (auto& child : n.children) parts.push_back(Predicate(child).evaluateNode(entity, values));
      return evaluate3(n.op, parts);
    }
    default:
      break;
  }
  const Property& column = columnFor(entity, n.key);
  // at() throws std::out_of_range if the row has fewer values than the column's slot.
  const Value& v = values.at(static_cast<std::size_t>(column.slot));
  Value want = normalized(column, n.value);
  if (n.op == Op::Contains) {
    const std::string* have = v.string();
    return have && foldForSearch(*have).find(*want.string()) != std::string::npos;
  }
  // Eq and Ne never give unknown: nil equals nil and differs from every other value, like SQL's IS
  // and IS NOT.
  if (n.op == Op::Eq) return compareValues(v, want) == 0;
  if (n.op == Op::Ne) return compareValues(v, want) != 0;
  // An ordering test with nil on either side is unknown, as it is in SQL.
  if (v.isNull() || want.isNull()) return -1;
  int c = compareValues(v, want);
  switch (n.op) {
    case Op::Lt:
      return c < 0;
    case Op::Le:
      return c <= 0;
    case Op::Gt:
      return c > 0;
    case Op::Ge:
      return c >= 0;
    default:
      return 0;
  }
}

}  // namespace qn::store
