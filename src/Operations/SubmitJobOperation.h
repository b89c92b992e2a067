#pragma once
// Sends one voice message while it is still being recorded: one PUT to "ptt/SubmitMessage"
// whose chunked body is the recorder's growing stream buffer.
//
//   capture thread: buffer appended -> flushAudioData() -> wakes the paused transfer (never waits)
//   network queue thread: run() -> perform() -> the body reads what is new in the buffer
//   main thread: "kQuarnelJobSubmitted" / "kQuarnelJobSubmitFailed", object: this operation
//
// The body ends only after the recording's end byte was read; an attempt that fails before
// that aborts the transfer, so the service never sees a cut-off stream as a whole one.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Classes/AudioManagerDelegate.h"
#include "Classes/ContactResolution.h"
#include "Classes/Location.h"
#include "Classes/ThreadSafeDataBuffer.h"
#include "Operations/BaseNetworkOperation.h"
#include "Operations/UploadMark.h"
#include "codec/EncodedStream.h"
#include "platform/Clock.h"
#include "platform/http/HttpTypes.h"

namespace qn {

using codec::kSpeexContentType;

class SubmitJobOperation : public BaseNetworkOperation, public AudioManagerDelegate {
 public:
  // States while the upload lives; below -1 a result code (sticky until reset()).
  enum State {
    kNotStarted = -1,
    kIdle = 0,
    kSending = 2,   // a request runs and the body is being sent
    kBodySent = 3,  // the end byte went out; the reply is awaited
    kAccepted = 4,  // 201
  };
  enum Result {
    kGroupExpired = -117,     // 410
    kNobodyHeard = -118,      // 404
    kOutOfArea = -119,        // 416
    kNotResolved = -120,      // 200: candidates may follow in the body
    kTooManyMessages = -121,  // 413
    kTooShort = -122,         // 415, or nothing recorded
    kNotRegistered = -123,    // 403
    kAccountRefused = -125,   // 401: the service does not know the account's credentials
    kSendFailed = -126,       // any other status, or the body could not be produced
    kNoAnswer = -127,         // the attempts ended without a reply
  };
  // Option bits of "X-Quarnel-Options".
  static constexpr int kMailboxFull = 1, kMaybeDeactivated = 4, kRecipientIsGroup = 8;
  static constexpr int kUnknownTrustLevel = -1;

  SubmitJobOperation(std::shared_ptr<ThreadSafeDataBuffer> data, std::string contentType);
  ~SubmitJobOperation() override;

  // Set by the creator before queuing.
  void setQueryString(std::string query);
  void setObject(std::optional<Contact> recipient);
  void setLocation(std::optional<Location> location);
  const std::optional<Contact>& object() const { return object_; }
  const std::string& queryString() const { return queryString_; }
  const std::shared_ptr<ThreadSafeDataBuffer>& activeDataBuffer() const { return buffer_; }
  const std::string& audioContentType() const { return contentType_; }
  // Called on the upload's thread once the service has accepted the message, before the
  // main thread hears of it; true when the accepted message was kept where the next start
  // finds it (the upload then needs no warning if the run is cut off). Set before queuing.
  using AcceptedKeeper = std::function<bool(const SubmitJobOperation&)>;
  void setKeepAccepted(AcceptedKeeper keeper) { keepAccepted_ = std::move(keeper); }

  // The answer was dealt with (the sent message stored or kept aside, or the failure told):
  // a run cut off from now on lost nothing of this upload.
  void answerHandled() { underWay_.clear(); }

  // Results, read on the main thread after the notification.
  int state() const { return state_.load(); }
  // Whether some attempt sent the whole recording: an upload that then got no answer may
  // well have been delivered, and is "not confirmed" rather than "not sent".
  bool bodySentWhole() const { return bodySentWhole_.load(); }
  // The status of the reply whose head has come in on the current attempt (0 before one): the
  // rest of the reply may still be on its way. Any thread.
  int replyStatus() const { return replyStatus_.load(); }
  const std::string& activeJobID() const { return activeJobID_; }
  const std::string& activeUserID() const { return activeUserID_; }
  // kUnknownTrustLevel when the reply did not say.
  int trustLevel() const { return trustLevel_.load(); }
  int flags() const { return flags_.load(); }
  const std::vector<ContactResolution>& contactResolutions() const { return contactResolutions_; }
  // Bodies started (the first attempt, its restarts by the transport, the second attempt).
  int retries() const { return retries_.load(); }

  // AudioManagerDelegate, capture thread.
  void audioManagerRecordedData(AudioManager& recorder) override;
  void audioManagerFinishedRecording(AudioManager& recorder) override;
  // Appends the end byte and sends what is left. Any thread; once.
  void finish();
  // Lets the transfer take what is new in the buffer. Any thread; never waits.
  void flushAudioData();

  // Maps a reply to the state (public for the reply table tests).
  void handleResponseCode(int status, const http::HeaderMap& headers);
  void reset();
  std::string description() const override { return "SubmitJobOperation"; }

 protected:
  void run() override;

 private:
  class Body;
  friend class Body;
  void setState(int value);
  // A fresh body for an attempt or a restart of it: the second and later start at byte 0.
  void startBody();
  long readBody(std::span<char> out);
  http::HttpRequest makeRequest();
  void readContacts(const std::string& body);
  void post(std::string_view name);

  const std::shared_ptr<ThreadSafeDataBuffer> buffer_;
  const std::string contentType_;
  const std::string serverURL_;
  std::string queryString_;
  std::optional<Contact> object_;
  std::optional<Location> location_;
  AcceptedKeeper keepAccepted_;

  std::atomic<int> state_{kNotStarted};
  std::atomic<int> trustLevel_{kUnknownTrustLevel};
  std::atomic<int> flags_{0};
  std::atomic<int> retries_{0};
  std::atomic<bool> audioComplete_{false};
  std::atomic<bool> bodySentWhole_{false};
  std::string activeJobID_, activeUserID_;
  std::vector<ContactResolution> contactResolutions_;

  // Transfer thread only: how much of the buffer the body has handed out.
  std::size_t dataBufferIndex_ = 0;
  // The running transfer's waker; producers only try the lock, so they never wait.
  std::mutex wakerMutex_;
  std::shared_ptr<http::Waker> waker_;
  std::atomic<bool> cancelTransfer_{false};
  // Transfer thread only: when this attempt's body went out whole, and whether the reply
  // then missed its deadline.
  std::optional<Clock::TimePoint> bodySentAt_;
  bool replyOverdue_ = false;
  std::atomic<int> replyStatus_{0};
  // From creation to the end of the upload: a run cut off meanwhile is told at its next
  // start.
  UploadMark underWay_;
};

}  // namespace qn
