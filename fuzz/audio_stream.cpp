// An encoded message as it arrives from the service, through the whole playback path: the
// stream reader and decoder feeding the output queue until the end notification, and the
// conversion into a WAV file.
#include <chrono>
#include <memory>

#include "Classes/AudioPlayer.h"
#include "FuzzSupport.h"
#include "codec/EncodedStream.h"
#include "platform/audio/VirtualAudioBackend.h"
#include "support/TestEnvironment.h"

namespace {
struct Playback {
  qn::test::TestEnvironment env{true};
  qn::platform::audio::VirtualAudioBackend backend{env.loop()};
  qn::AudioPlayer player{backend};
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static auto* playback = new Playback;  // one engine for the whole run, as in the app
  auto stream = std::make_shared<const qn::AudioPlayer::Bytes>(data, data + size);

  qn::AudioPlayer::convertAudioData(*stream, qn::codec::kSpeexContentType);

  auto& player = playback->player;
  if (player.startPlayback(stream, std::nullopt)) {
    // A stream of n bytes has at most n frames of 20 ms; a few turns more end the queue.
    for (std::size_t turn = 0; turn < size + 8 && player.state() == qn::AudioPlayer::kPlaying;
         ++turn) {
      playback->backend.advanceOutput(std::chrono::milliseconds(120));
      playback->env.loop().runPending();
    }
    player.cancelPlayback();
    playback->env.loop().runPending();
  }
  playback->backend.clearPlayed();  // nothing reads it: a long run must not keep it all
  return 0;
}
