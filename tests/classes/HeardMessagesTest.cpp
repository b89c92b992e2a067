// The heard marks: what one run keeps is what the next one reads, whatever the service's IDs
// look like, and a folder holding something else loses nothing.
#include "Classes/HeardMessages.h"

#include <gtest/gtest.h>

#include <fstream>

#include "TestEnvironment.h"

namespace qn {
namespace {

// Each test gets a fresh environment, so the mark folder starts out absent and nothing carries
// over from one test to the next.
class HeardMessagesTest : public ::testing::Test {
 protected:
  // The three members are built in declaration order. The environment comes first because the
  // folder is derived from its directory, and the folder comes next because the heard object's
  // lambda returns it.
  test::TestEnvironment env;
  std::filesystem::path folder = env.dir() / "profile" / "heard";
  // The folder is handed over as a callable, not a fixed path, so the object reads the member's
  // current value whenever it needs the location.
  HeardMessages heard{[this] { return folder; }};
};

TEST_F(HeardMessagesTest, ALaterRunReadsEveryMarkBackAndARemovedOneStaysGone) {
  // These IDs hold slashes, a parent-directory climb, a leading dot, non-ASCII bytes with a tab, a
  // 100-character run and a pair differing only by case. Each must still become one distinct file
  // directly inside the folder.
  const std::vector<std::string> ids = {"0A1B2C3D-4E5F",
                                        "a/b",
                                        "../../etc/passwd",
                                        ".hidden",
                                        "\xc3\xa9t\xc3\xa9 \t!",
                                        std::string(100, 'x'),
                                        "UPPER",
                                        "upper"};
  for (const auto& id : ids) heard.add(id);
  // Adding an ID that is already marked must not produce a second entry: the expected list at the
  // end holds "UPPER" once.
  heard.add("UPPER");  // once is enough
  for (const auto& id : ids) {
    EXPECT_TRUE(heard.marked(id)) << id;
    const auto file = folder / HeardMessages::fileNameFor(id);
    EXPECT_EQ(file.parent_path(), folder) << id;
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << id;
    // A mark is the file's existence alone; the file holds nothing.
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << "no data block needed: " << id;
  }
  // The removal must delete the file, since the next run reads only the folder.
  heard.remove("a/b");
  { std::ofstream(folder / "notes.txt") << "not a mark"; }
  { std::ofstream(folder / "heard-zz"); }  // not hexadecimal

  // A second object on the same folder stands in for a new run. It must rebuild its marks from the
  // files alone, skipping the two foreign files written just above.
  HeardMessages nextRun{[this] { return folder; }};
  std::vector<std::string> expected = ids;
  std::erase(expected, "a/b");
  // The pending list comes back sorted, so the expectation is sorted to match.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(nextRun.pending(), expected);
  // "a/b" was removed before the second object was built, so it must be absent from memory as well
  // as from disk.
  EXPECT_FALSE(nextRun.contains("a/b"));
  EXPECT_TRUE(std::filesystem::exists(folder / "notes.txt")) << "left as it is";
}

// A regular file sits where the folder should be, so no mark file can be written. The ID is still
// kept in memory (contains), but marked, which checks the disk, stays false.
TEST_F(HeardMessagesTest, WithoutItsFileAMessageIsHeardForThisRunOnly) {
  std::filesystem::create_directories(folder.parent_path());
  { std::ofstream blocker(folder); }  // a file where the folder should be
  heard.add("m1");
  EXPECT_TRUE(heard.contains("m1"));
  EXPECT_FALSE(heard.marked("m1"));
  HeardMessages nextRun{[this] { return folder; }};
  // Nothing reached disk, so a new object on the same path starts with no marks.
  EXPECT_TRUE(nextRun.empty());

  // forget drops the in-memory marks, so contains turns false once no file backs the ID.
  heard.forget();
  EXPECT_FALSE(heard.contains("m1")) << "memory goes with the run";
}

}  // namespace
}  // namespace qn
