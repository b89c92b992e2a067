#pragma once
// Receiving messages. One class in three uses: the spawner (queued once, starts the endless
// poll on a queue of its own), the endless poll (forever: wait for the foreground, hold a long
// poll open on the push host, fetch the message list on news) and the launch fetch (no poll;
// fetches the list until it arrives). Each listed message is handed to the main thread as
// "kQuarnelNewMessage" or "kQuarnelMessageRedacted".
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/OperationQueue.h"
#include "platform/Value.h"
#include "platform/http/HttpTypes.h"

namespace qn {

inline constexpr std::string_view kPushPortKey = "push_port";

class GetMessagesOperation : public Operation {
 public:
  static constexpr int kEndlessPollTimeoutMsec = 60'000;

  GetMessagesOperation();

  void setTimeoutMsec(int ms) { timeoutMsec_ = ms; }
  int timeoutMsec() const { return timeoutMsec_; }
  void setLoop(bool loop) { loop_ = loop; }
  bool loop() const { return loop_; }
  void setSpawnInBackground(bool spawn) { spawnInBackground_ = spawn; }
  bool spawnInBackground() const { return spawnInBackground_; }
  // Kept in memory only: the answer is password-equivalent for this nonce.
  void setAuthCookie(std::optional<std::string> cookie);
  std::optional<std::string> authCookie() const;
  std::uint64_t lastTimestamp() const { return lastTimestamp_; }
  int numFailures() const { return numFailures_; }

  // One pass: 1 when a list was handed over (or the spawner did its work), 0 otherwise.
  int main2();
  // One long poll; true when the list should be fetched.
  bool checkForNewMessages();
  // The list step: 1 when a list was received and handed over.
  int retrieveMessages();
  // Answers a 401's nonce challenge, or switches the port when the nonce is unusable.
  void authenticate(const http::HttpResult& reply);

  // Process-wide, any thread (the poll's own worker calls it when cancelled or past its
  // deadline): cancels the open poll, which then ends without a list fetch.
  static void cancelExistingRequest();
  static long numCompleted();
  static bool operationPending();
  static int pushPort();
  // The first configured push port becomes the second; anything else becomes the first.
  static void switchPort();
  // Stops the endless poll (termination, profile change); the next spawner starts a new one
  // and the port is read again from the defaults.
  static void stopEndlessPoll();
  static bool endlessPollRunning();
  // Main thread. A message listed at `timestampMs` could not be stored: the next pass lists
  // again from just before it (within one process each message is listed once otherwise).
  static void listAgainFrom(std::uint64_t timestampMs);
  // The launch's list fetch runs here, apart from the serial network queue: a slow or
  // failing list never holds an upload back.
  static OperationQueue& launchListQueue();

  // Base64(SHA-1(nonce ‖ SHA-1(userID ‖ password))), all as UTF-8 bytes.
  static std::string computeCookieWithNonce(const std::string& nonce, const std::string& userID,
                                            const std::string& password);
  static Bytes sha1WithData(const Bytes& data);
  static Bytes appendData(const Bytes& a, const Bytes& b);

 protected:
  void main() override;

 private:
  struct PollOutcome {
    bool fetch = false;
    bool failed = false;
  };
  // On the main thread, from the reply or failure of the poll.
  PollOutcome requestProcessResult(const http::HttpResult& result);
  PollOutcome runPoll(http::HttpRequest request);
  void deliver(PollOutcome outcome);
  bool pauseSeconds(int seconds);
  // After news whose list moved `since` on, or not: a service that keeps saying "news" with
  // nothing new in the list is asked again ever more slowly.
  void paceAfterNews(bool listMovedOn);
  static void countCompletedPass();

  std::atomic<int> timeoutMsec_{0};
  std::atomic<bool> loop_{false}, spawnInBackground_{false};
  std::uint64_t lastTimestamp_ = 0;  // this operation's thread only
  std::atomic<int> numFailures_{0};
  bool lastPollFailed_ = false;  // this operation's thread only
  int quietLists_ = 0;           // news in a row whose list brought nothing new
  // The launch fetch cannot succeed (no password, or the service refused it): it ends
  // instead of holding the shared network queue.
  std::atomic<bool> launchFetchEnded_{false};
  mutable std::mutex cookieMutex_;
  std::optional<std::string> authCookie_;

  std::mutex pushMutex_;
  std::optional<PollOutcome> pushResult_;  // empty while the poll is open
};

}  // namespace qn
