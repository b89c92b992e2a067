// The name cut to 30 UTF-16 code units never splits a character, and blank means white
// space only.
#include <gtest/gtest.h>

#include "Classes/SenderName.h"

namespace qn {
namespace {

// Cuts count UTF-16 units: 29 letters plus a two-unit emoji make 31, so the emoji goes whole
// rather than split, while 28 plus the emoji make exactly 30 and only the trailing b goes.
TEST(SenderName, CutsAtTheLastWholeCharacterWithinThirtyUnits) {
  const std::string a29(29, 'a'), a30(30, 'a');
  const std::string grin = "\xF0\x9F\x98\x80";                                // U+1F600: two units
  const std::string family = "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // woman ZWJ girl
  // With 25 ASCII letters and six accented letters of one unit each, the total is 31, so the sixth
  // is cut; a joined sequence is kept or dropped as one.
  struct Case {
    const char* what;
    std::string in, out;
  } cases[] = {
      {"forty ASCII", std::string(40, 'x'), std::string(30, 'x')},
      {"thirty stay", a30, a30},
      {"short and spaced", "  Bob  ", "  Bob  "},
      {"emoji across the limit goes whole", a29 + grin, a29},
      {"emoji inside the limit stays", std::string(28, 'a') + grin + "b",
       std::string(28, 'a') + grin},
      {"joined emoji go whole", std::string(27, 'a') + family, std::string(27, 'a')},
      {"accented letters count once",
       std::string(15, 'a') + std::string(10, 'b') +
           "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       std::string(15, 'a') + std::string(10, 'b') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
      {"invalid bytes become U+FFFD", "ab\xFF", "ab\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(cutToUtf16Units(c.in), c.out) << c.what;
}

// Blankness is judged per character: the last blank holds only multi-byte characters and still
// counts, while an emoji alone is a name.
TEST(SenderName, BlankIsWhiteSpaceOnly) {
  for (const char* blank : {"", " ", "\t \n", "\xC2\xA0\xE3\x80\x80"})
    EXPECT_TRUE(isBlankText(blank));
  for (const char* named : {"a", " b ", "\xF0\x9F\x98\x80"}) EXPECT_FALSE(isBlankText(named));
}

}  // namespace
}  // namespace qn
