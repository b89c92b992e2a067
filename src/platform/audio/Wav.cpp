/*
 * Encodes mono 16-bit WAV into memory through libsndfile's virtual I/O, and decodes any file
 * libsndfile can read into mono 16-bit samples. Writer is used as open, write as often as needed,
 * then finish for the bytes. Reader is used as open, then read until it returns 0, then error.
 * encodePcm16Mono, readFile and writeFile wrap these in single calls.
 */
#include "platform/audio/Wav.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace qn::platform::audio::wav {

namespace {

// The in-memory file libsndfile writes into through its virtual I/O.
struct MemoryFile {
  std::vector<std::uint8_t> bytes;
  sf_count_t position = 0;
};

sf_count_t memLength(void* user) {
  return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size());
}

// A negative target is clamped to 0. Seeking past the end is allowed, and a later write fills the
// gap.
sf_count_t memSeek(sf_count_t offset, int whence, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->position : memLength(user);
  f->position = std::max<sf_count_t>(0, base + offset);
  return f->position;
}

// Reads at or past the end return 0.
sf_count_t memRead(void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  sf_count_t available = std::max<sf_count_t>(0, memLength(user) - f->position);
  sf_count_t n = std::min(count, available);
  if (n > 0) std::memcpy(ptr, f->bytes.data() + f->position, static_cast<std::size_t>(n));
  f->position += n;
  return n;
}

// Grows the vector to cover the write. Writing 100 bytes at position 44 into 20 bytes resizes it
// to 144, with bytes 20–43 zeroed.
sf_count_t memWrite(const void* ptr, sf_count_t count, void* user) {
  auto* f = static_cast<MemoryFile*>(user);
  auto end = static_cast<std::size_t>(f->position + count);
  if (end > f->bytes.size()) f->bytes.resize(end);
  std::memcpy(f->bytes.data() + f->position, ptr, static_cast<std::size_t>(count));
  f->position += count;
  return count;
}

sf_count_t memTell(void* user) {
  return static_cast<MemoryFile*>(user)->position;
}

// The order follows SF_VIRTUAL_IO: length, seek, read, write, tell.
SF_VIRTUAL_IO memoryIo = {memLength, memSeek, memRead, memWrite, memTell};

}  // namespace

struct Writer::State {
  MemoryFile file;
  SNDFILE* sf = nullptr;
  std::string error;
};

Writer::Writer() : state_(std::make_unique<State>()) {}

Writer::~Writer() {
  if (state_->sf) sf_close(state_->sf);
}

// A second open on the same Writer is refused. On failure, the error is libsndfile's last error,
// which it keeps when no handle exists.
bool Writer::open(int sampleRate) {
  if (state_->sf) return false;
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  state_->sf = sf_open_virtual(&memoryIo, SFM_WRITE, &info, &state_->file);
  if (!state_->sf) state_->error = sf_strerror(nullptr);
  return state_->sf != nullptr;
}

// A short write counts as failure, and libsndfile's message is kept.
bool Writer::write(std::span<const std::int16_t> samples) {
  if (!state_->sf) return false;
  auto n = static_cast<sf_count_t>(samples.size());
  if (sf_write_short(state_->sf, samples.data(), n) != n) {
    state_->error = sf_strerror(state_->sf);
    return false;
  }
  return true;
}

// Closing lets libsndfile write the final header sizes into the memory file before the bytes are
// moved out.
std::vector<std::uint8_t> Writer::finish() {
  if (state_->sf) {
    sf_close(state_->sf);
    state_->sf = nullptr;
  }
  return std::move(state_->file.bytes);
}

std::string Writer::error() const {
  return state_->error;
}

std::optional<std::vector<std::uint8_t>> encodePcm16Mono(std::span<const std::int16_t> samples,
                                                         int sampleRate) {
  Writer writer;
  if (!writer.open(sampleRate) || !writer.write(samples)) return std::nullopt;
  return writer.finish();
}

struct Reader::State {
  int fd = -1;
  SNDFILE* sf = nullptr;
  SF_INFO info{};
  std::vector<float> frames;  // one read's worth, whatever the channel count
};

namespace {
// Samples (of all channels) read from libsndfile at a time: memory stays this small however
// long the file is or says it is.
constexpr std::size_t kReadSamples = 4096;
}  // namespace

Reader::Reader(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The descriptor is closed separately, because sf_open_fd was told not to close it.
Reader::~Reader() {
  sf_close(state_->sf);
  ::close(state_->fd);
}

std::unique_ptr<Reader> Reader::open(const std::filesystem::path& file, std::string* whyNot) {
  auto fail = [&](std::string reason) -> std::unique_ptr<Reader> {
    // libsndfile ends its sentences with a full stop; ours go mid-line.
    if (reason.ends_with('.')) reason.pop_back();
    if (whyNot) *whyNot = std::move(reason);
    return nullptr;
  };
  // Opened without blocking and read only when it is a regular file: a FIFO or a device
  // given as a sound file would wait forever for a writer.
  int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  // The reason given is the errno text.
  if (fd < 0) return fail(std::strerror(errno));
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail("not a regular file");
  }
  auto state = std::make_unique<State>();
  state->sf = sf_open_fd(fd, SFM_READ, &state->info, SF_FALSE);  // the descriptor stays ours
  if (!state->sf) {
    ::close(fd);
    return fail(sf_strerror(nullptr));
  }
  state->fd = fd;
  const auto channels = static_cast<std::size_t>(state->info.channels);
  // The buffer holds whole frames only. With 2 channels it holds 2,048 frames (4,096 floats); with
  // 6 channels, 682 frames (4,092 floats); with more than 4,096 channels, one frame.
  state->frames.resize(std::max(kReadSamples / channels, std::size_t{1}) * channels);
  return std::unique_ptr<Reader>(new Reader(std::move(state)));
}

int Reader::sampleRate() const {
  return state_->info.samplerate;
}

std::int64_t Reader::length() const {
  return state_->info.frames;
}

// Channels are averaged to mono and then scaled: stereo samples of 0.5 and 0.25 give 0.375 × 32768
// = 12288. The clamp maps +1.0 to 32767.
std::size_t Reader::read(std::span<std::int16_t> out) {
  // Read as floats, which libsndfile scales from every encoding alike (integer reads of a
  // float file are not scaled: its samples, all below 1.0, would come out as silence).
  const auto channels = static_cast<std::size_t>(state_->info.channels);
  // out.size() counts mono frames, and each libsndfile read asks for at most one buffer's worth.
  const std::size_t perRead = state_->frames.size() / channels;
  std::size_t done = 0;
  while (done < out.size()) {
    const auto want = static_cast<sf_count_t>(std::min(out.size() - done, perRead));
    const sf_count_t got = sf_readf_float(state_->sf, state_->frames.data(), want);
    // Returns 0 or less at the end or on error, and then the frames read so far are returned.
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      float sum = 0;
      for (std::size_t c = 0; c < channels; ++c) sum += state_->frames[i * channels + c];
      const float level =
          std::clamp(sum / static_cast<float>(channels) * 32768.0f, -32768.0f, 32767.0f);
      out[done + i] = static_cast<std::int16_t>(std::lround(level));
    }
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::string Reader::error() const {
  // Empty when libsndfile reports no error.
  return sf_error(state_->sf) != SF_ERR_NO_ERROR ? sf_strerror(state_->sf) : "";
}

// The whole file is read into memory, 4,096 frames at a time.
std::optional<Sound> readFile(const std::filesystem::path& file, std::string* whyNot) {
  auto reader = Reader::open(file, whyNot);
  if (!reader) return std::nullopt;
  Sound sound;
  sound.sampleRate = reader->sampleRate();
  std::vector<std::int16_t> piece(kReadSamples);
  while (std::size_t n = reader->read(piece))
    sound.samples.insert(sound.samples.end(), piece.begin(),
                         piece.begin() + static_cast<std::ptrdiff_t>(n));
  // A file that breaks off midway still gives what it holds.
  if (sound.samples.empty() && !reader->error().empty()) {
    if (whyNot) *whyNot = reader->error();
    return std::nullopt;
  }
  return sound;
}

bool writeFile(const std::filesystem::path& file, std::span<const std::int16_t> samples,
               int sampleRate) {
  auto bytes = encodePcm16Mono(samples, sampleRate);
  if (!bytes) return false;
  // The sound is fully encoded before the file is touched, so a failed encode creates no file.
  // O_NOFOLLOW refuses a symlink as the final name, and a new file gets mode 0600.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t done = 0;
  while (done < bytes->size()) {
    ssize_t n = ::write(fd, bytes->data() + done, bytes->size() - done);
    // A write error or a zero-byte write stops the loop, and the short file is then reported as
    // false.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  bool ok = done == bytes->size();
  // A failed close also makes the result false.
  return ::close(fd) == 0 && ok;
}

}  // namespace qn::platform::audio::wav
