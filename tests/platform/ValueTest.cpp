/*
 * Checks Value's lenient readers against a table: each row gives what int64Value and boolValue
 * must return, and then stringValue and find are tried on numbers, bytes and dictionaries.
 */
#include "platform/Value.h"

#include <gtest/gtest.h>

namespace qn {
namespace {

TEST(Value, LenientConversionsFollowThePlatform) {
  struct Row {
    const char* name;
    Value value;
    std::int64_t asInt;
    bool asBool;
  };
  // Strings give their leading digits, so "12abc" reads as 12, while YES and true count only as
  // booleans; 2.9 truncates to 2, and 1e30, beyond int64, reads as 0 yet is still true.
  const Row rows[] = {
      {"absent", Value(), 0, false},
      {"decimal string", Value("42"), 42, true},
      {"leading number", Value("12abc"), 12, true},
      {"word", Value("abc"), 0, false},
      {"YES", Value("YES"), 0, true},
      {"true", Value("true"), 0, true},
      {"zero string", Value("0"), 0, false},
      {"real", Value(2.9), 2, true},
      {"bool", Value(true), 1, true},
      {"huge real", Value(1e30), 0, true},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(r.value.int64Value(), r.asInt) << r.name;
    EXPECT_EQ(r.value.boolValue(), r.asBool) << r.name;
  }
}

TEST(Value, StringValueWritesNumbersInDecimal) {
  EXPECT_EQ(Value(123).stringValue(), "123");
  EXPECT_EQ(Value(3.0).stringValue(), "3");
  EXPECT_EQ(Value(Bytes{1}).stringValue(), std::nullopt);
  Dictionary d{{"k", Value("v")}};
  EXPECT_EQ(*Value(d).find("k")->string(), "v");
  EXPECT_EQ(Value(d).find("missing"), nullptr);
  EXPECT_EQ(Value("x").find("k"), nullptr);
}

}  // namespace
}  // namespace qn
