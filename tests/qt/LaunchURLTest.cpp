/*
 * Checks that isLaunchURL accepts the listed scheme URLs and rejects option values, flags, a file
 * path and the empty string.
 */
#include "qt/LaunchURL.h"

#include <gtest/gtest.h>

namespace qn::qt {
namespace {

TEST(LaunchURL, OnlyAbsoluteURLsAreOpenedNeverTheValuesOfOptions) {
  struct Row {
    const char* argument;
    bool url;
  };
  // An option's value arrives as its own argument, as the trailing comments show, so it must not
  // be taken for a URL.
  const Row rows[] = {{"ombrel://invite/abc", true},
                      {"ombrel://contact/Ann%20Lee", true},
                      {"fb123://authorize#token=x", true},
                      {"offscreen", false},  // "-platform offscreen"
                      {"Fusion", false},     // "-style Fusion"
                      {"-platform", false},
                      {"/home/ann/file.wav", false},
                      {"", false}};
  // The argument is streamed so a failure names its row.
  for (const Row& r : rows) EXPECT_EQ(isLaunchURL(r.argument), r.url) << r.argument;
}

}  // namespace
}  // namespace qn::qt
