/*
 * Converts the variant's stored types for readers that want a number, a flag or text, and maps
 * dates to and from the system clock as double seconds since 1970.
 */
#include "platform/Value.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qn {

Date Date::now() {
  return fromSysTime(std::chrono::system_clock::now());
}

Date Date::fromSysTime(std::chrono::system_clock::time_point t) {
  return Date{std::chrono::duration<double>(t.time_since_epoch()).count()};
}

// duration_cast truncates toward zero, so any fraction below the clock's tick is lost.
std::chrono::system_clock::time_point Date::sysTime() const {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::duration<double>(secondsSince1970)));
}

namespace {
// Leading-number parse like the platform's string conversions: "12abc" is 12, "x" is 0.
std::int64_t parseInt(const std::string& s) {
  errno = 0;
  long long v = std::strtoll(s.c_str(), nullptr, 10);
  // An out-of-range number such as "99999999999999999999" reads as 0, not as the clamped limit
  // that strtoll returns.
  return errno == ERANGE ? 0 : v;
}
double parseDouble(const std::string& s) {
  // Text that parses to infinity or NaN, like "inf", reads as 0.0.
  double v = std::strtod(s.c_str(), nullptr);
  return std::isfinite(v) ? v : 0.0;
}
}  // namespace

std::int64_t Value::int64Value() const {
  switch (type()) {
    case Type::Bool:
      return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer:
      return std::get<std::int64_t>(v_);
    case Type::Real: {
      double d = std::get<double>(v_);
      // Non-finite reals and reals beyond about ±9.2e18, just inside the int64 range, give 0 so
      // the cast cannot overflow. Other reals truncate: 3.9 gives 3 and -3.9 gives -3.
      if (!std::isfinite(d) || d >= 9.2e18 || d <= -9.2e18) return 0;
      return static_cast<std::int64_t>(d);
    }
    case Type::String:
      return parseInt(std::get<std::string>(v_));
    default:
      return 0;
  }
}

double Value::doubleValue() const {
  switch (type()) {
    case Type::Bool:
      return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer:
      return static_cast<double>(std::get<std::int64_t>(v_));
    case Type::Real:
      return std::get<double>(v_);
    case Type::String:
      return parseDouble(std::get<std::string>(v_));
    default:
      return 0.0;
  }
}

bool Value::boolValue() const {
  if (const auto* s = string()) {
    // The platform reads "YES"/"yes"/"true" (any case) and non-zero numbers as true.
    if (s->empty()) return false;
    char c = (*s)[0];
    if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
    // Any other text reads by its leading integer: "no" and "0.5" give false, "12abc" gives true.
    return parseInt(*s) != 0;
  }
  // The Real test catches the fractions that the integer cast drops: 0.5 has int64Value 0 yet
  // reads as true.
  return int64Value() != 0 || (type() == Type::Real && doubleValue() != 0.0);
}

std::optional<std::string> Value::stringValue() const {
  switch (type()) {
    case Type::String:
      return std::get<std::string>(v_);
    case Type::Integer:
      return std::to_string(std::get<std::int64_t>(v_));
    case Type::Bool:
      return std::string(std::get<bool>(v_) ? "1" : "0");
    case Type::Real: {
      double d = std::get<double>(v_);
      // Whole reals under 1e15 print without a fraction, so 3.0 gives "3". Other reals use
      // std::to_string's six decimals, so 2.5 gives "2.500000".
      if (std::floor(d) == d && std::fabs(d) < 1e15)
        return std::to_string(static_cast<long long>(d));
      std::string s = std::to_string(d);
      return s;
    }
    default:
      return std::nullopt;
  }
}

const Value* Value::find(std::string_view key) const {
  const auto* d = dictionary();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

}  // namespace qn
