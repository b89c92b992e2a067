// The fault run's verdict: duplicates are reported, and only the resend after a lost reply
// (which the protocol asks for) may cause them; a short playback is told from a short upload,
// and the last line names every failing count.
#include "Tally.h"

#include <gtest/gtest.h>

#include <vector>

namespace qn::faults {
namespace {

// A message of 40 frames, stored whole and played whole `times`.
StoredOutcome playedWhole(int times) {
  return {.id = "m", .frames = 40, .spokenFrames = 40, .plays = times, .playedSamples = 12800};
}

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
      {"lost", {clean}, {0}, "faults: FAIL (1 lost, 0 duplicates)"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Tally tally;
    for (const auto& send : r.sends) tally.count(send);
    for (int times : r.plays) tally.countStored(playedWhole(times));
    EXPECT_EQ(tally.verdict(), r.verdict);
    EXPECT_EQ(tally.passed(), std::string(r.verdict).find("PASS") != std::string::npos);
  }
}

// The side at fault comes from the service's store: a message it holds whole but that played
// short is the player's fault, not the sender's, and each failing count is in the last line.
TEST(FaultsTallyTest, AShortPlaybackIsToldFromAShortUpload) {
  struct Row {
    const char* name;
    StoredOutcome message;
    bool toldSent;
    const char* verdict;
    const char* problem;  // the line that names the message
  };
  const Row rows[] = {
      {"whole, with the recorder's extra frames",
       {.id = "m1", .frames = 42, .spokenFrames = 40, .plays = 1, .playedSamples = 13440},
       true,
       "faults: PASS (0 duplicates)",
       nullptr},
      {"held whole, played 10 ms short",
       {.id = "m2", .frames = 48, .spokenFrames = 40, .plays = 1, .playedSamples = 15200},
       true,
       "faults: FAIL (1 played short, 0 duplicates)",
       "m2: played 15200 samples, its stored stream decodes to 15360"},
      {"cut at upload and told sent",
       {.id = "m3", .frames = 6, .spokenFrames = 40, .plays = 1, .playedSamples = 1920},
       true,
       "faults: FAIL (1 cut at upload, 1 told sent but not stored whole, 0 duplicates)",
       "m3: the service holds 6 frames of the 40 spoken"},
      {"malformed in the store, never played, told failed",
       {.id = "m4", .frames = -1, .spokenFrames = 40},
       false,
       "faults: FAIL (1 lost, 1 cut at upload, 0 duplicates)",
       "m4: the service holds a malformed stream"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    Tally tally;
    tally.countStored(r.message);
    tally.count({.stored = 1, .toldSent = r.toldSent, .storedWhole = r.message.heldWhole()});
    EXPECT_EQ(tally.verdict(), r.verdict);
    EXPECT_EQ(tally.passed(), r.problem == nullptr);
    if (r.problem) {
      ASSERT_FALSE(tally.problems.empty());
      EXPECT_EQ(tally.problems.front(), r.problem);
    }
  }
}

}  // namespace
}  // namespace qn::faults
