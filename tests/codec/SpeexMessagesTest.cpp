// The codec's notices about a corrupted stream go to the log, a few a minute, never to
// standard error.
#include <gtest/gtest.h>

#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "TestEnvironment.h"
#include "codec/SpeexDecoderState.h"
#include "platform/Log.h"

namespace qn::codec {
namespace {

TEST(SpeexMessagesTest, ACorruptedStreamIsToldInTheLogAFewTimesAMinute) {
  test::TestEnvironment env(/*virtualTime=*/true);
  std::mutex mutex;
  std::vector<std::string> lines;
  setLogSink([&](std::string_view line) {
    std::lock_guard lock(mutex);
    lines.emplace_back(line);
  });
  SpeexDecoderState decoder;
  std::vector<std::int16_t> out(static_cast<std::size_t>(decoder.frameSize()));
  std::mt19937 random(5);
  auto decodeGarbage = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      std::vector<std::uint8_t> frame(10 + random() % 50);
      for (auto& b : frame) b = static_cast<std::uint8_t>(random());
      decoder.decodeFrame(frame, out);
    }
  };
  auto count = [&](std::string_view start) {
    std::lock_guard lock(mutex);
    return std::count_if(lines.begin(), lines.end(),
                         [&](const std::string& l) { return l.starts_with(start); });
  };
  // Whatever an earlier test left of its minute ends; a new minute fills up, and ends too.
  decodeGarbage(10);
  env.clock()->advance(std::chrono::minutes(2));
  decodeGarbage(100);
  env.clock()->advance(std::chrono::minutes(2));
  {
    std::lock_guard lock(mutex);
    lines.clear();
  }

  testing::internal::CaptureStderr();
  decodeGarbage(300);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.find("notification:"), std::string::npos) << printed.substr(0, 300);
  EXPECT_EQ(printed.find("warning:"), std::string::npos) << printed.substr(0, 300);
  EXPECT_EQ(count("Speex notification: "), 5);
  EXPECT_EQ(count("Speex: "), 1) << "the count left out of the minute before";

  // The next minute says how many were left out, then keeps a few again.
  env.clock()->advance(std::chrono::minutes(1));
  decodeGarbage(100);
  EXPECT_EQ(count("Speex: "), 2);
  EXPECT_EQ(count("Speex notification: "), 10);
  setLogSink(nullptr);
}

}  // namespace
}  // namespace qn::codec
