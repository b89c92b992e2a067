#pragma once
// Whoever consumes a recording: the streamed upload of a message, or the voice changer's
// test recording.

namespace qn {

class AudioManager;

class AudioManagerDelegate {
 public:
  virtual ~AudioManagerDelegate() = default;
  // After each captured buffer of the recording was encoded and appended (capture thread).
  virtual void audioManagerRecordedData(AudioManager& recorder) = 0;
  // Once, when the recording has ended, while the recorder still holds its stream.
  virtual void audioManagerFinishedRecording(AudioManager& recorder) = 0;
};

}  // namespace qn
