// The fault run's verdict: duplicates are reported, and only the resend after a lost reply
// (which the protocol asks for) may cause them.
#include "Tally.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::faults {
namespace {

TEST(FaultsTallyTest, DuplicatesAreReportedAndOnlyTheLostReplysResendPasses) {
  struct Row {
    const char* name;
    std::vector<SendOutcome> sends;
    std::vector<int> plays;  // times each stored message played
    const char* verdict;
  };
  const SendOutcome clean{.stored = 1, .toldSent = true, .storedWhole = true};
  const SendOutcome resent{
      .stored = 2, .toldSent = true, .storedWhole = true, .resentByRule = true};
  const SendOutcome storedTwice{.stored = 2, .toldSent = true, .storedWhole = true};
  const Row rows[] = {
      {"clean", {clean, clean}, {1, 1}, "faults: PASS (0 duplicates)"},
      {"resent after lost replies",
       {resent, clean, resent},
       {1, 1, 1, 1, 1},
       "faults: PASS (2 duplicates, each a resend after a lost reply)"},
      {"stored twice without a lost reply",
       {resent, storedTwice},
       {1, 1, 1, 1},
       "faults: FAIL (2 duplicates, 1 of them not a resend after a lost reply)"},
      {"played twice",
       {clean, resent},
       {1, 2, 1},
       "faults: FAIL (2 duplicates, 1 of them not a resend after a lost reply)"},
      {"lost", {clean}, {0}, "faults: FAIL (0 duplicates)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Tally tally;
    for (const auto& send : r.sends) tally.count(send);
    for (int times : r.plays) tally.countPlays(times);
    EXPECT_EQ(tally.verdict(), r.verdict);
    EXPECT_EQ(tally.passed(), std::string(r.verdict).find("PASS") != std::string::npos);
  }
}

}  // namespace
}  // namespace qn::faults
