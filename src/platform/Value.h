#pragma once
// The dynamic value carried by notification user information, push payloads, property lists
// and the user defaults. Accessors follow the lenient conversions those sources rely on: a
// number stored as a string still reads as a number.
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qn {

using Bytes = std::vector<std::uint8_t>;

// 1 January 2001 00:00 UTC, in seconds since 1970: the epoch of property-list dates, of the
// poll's sequence numbers and of "never" in the store's dates.
inline constexpr std::int64_t kSecondsFrom1970To2001 = 978'307'200;

// A point in time, seconds since 1970 (the platform's dates are doubles too).
struct Date {
  double secondsSince1970 = 0;
  static Date now();
  static Date fromSysTime(std::chrono::system_clock::time_point);
  std::chrono::system_clock::time_point sysTime() const;
  auto operator<=>(const Date&) const = default;
};

class Value;
using Array = std::vector<Value>;
using Dictionary = std::map<std::string, Value, std::less<>>;

class Value {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Data, Date, Array, Dictionary };

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool b) : v_(b) {}
  Value(int i) : v_(std::int64_t{i}) {}
  Value(long i) : v_(std::int64_t{i}) {}
  Value(long long i) : v_(std::int64_t{i}) {}
  Value(unsigned i) : v_(std::int64_t{i}) {}
  Value(double d) : v_(d) {}
  Value(const char* s) : v_(std::string(s)) {}
  Value(std::string s) : v_(std::move(s)) {}
  Value(std::string_view s) : v_(std::string(s)) {}
  Value(Bytes b) : v_(std::move(b)) {}
  Value(qn::Date d) : v_(d) {}
  Value(qn::Array a) : v_(std::move(a)) {}
  Value(qn::Dictionary d) : v_(std::move(d)) {}

  Type type() const { return static_cast<Type>(v_.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isNumber() const {
    return type() == Type::Integer || type() == Type::Real || type() == Type::Bool;
  }

  // Exact-type views: null when the value has another type.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const Bytes* data() const { return std::get_if<Bytes>(&v_); }
  const qn::Array* array() const { return std::get_if<qn::Array>(&v_); }
  const qn::Dictionary* dictionary() const { return std::get_if<qn::Dictionary>(&v_); }
  const qn::Date* date() const { return std::get_if<qn::Date>(&v_); }
  qn::Array* array() { return std::get_if<qn::Array>(&v_); }
  qn::Dictionary* dictionary() { return std::get_if<qn::Dictionary>(&v_); }

  // Lenient conversions: numbers, booleans and decimal strings; anything else gives 0 / NO.
  std::int64_t int64Value() const;
  double doubleValue() const;
  bool boolValue() const;
  // A string, or a number written in decimal; nothing for other types.
  std::optional<std::string> stringValue() const;

  // Dictionary member, or null when this is not a dictionary or lacks the key.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::monostate, bool, std::int64_t, double, std::string, Bytes, qn::Date, qn::Array,
               qn::Dictionary>
      v_;
};

}  // namespace qn
