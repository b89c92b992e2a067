#pragma once
// What receiving keeps for the life of the application; the application host owns one and
// installs it, and a new host starts receiving from scratch (port, counts, queues).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/OperationQueue.h"
#include "platform/http/HttpEngine.h"

namespace qn {

// The endless long poll's state, shared by every GetMessagesOperation.
struct MessagePollState {
  std::atomic<int> port{0};  // 0 until the first operation reads it
  std::atomic<int> seqno{0};
  std::atomic<long> completed{0};
  std::atomic<bool> pending{false};
  std::mutex inFlightMutex;
  std::optional<http::HttpEngine::Id> inFlight;
  std::mutex queueMutex;
  std::unique_ptr<OperationQueue> queue;  // the endless poll's own queue
  std::mutex relistMutex;
  std::optional<std::uint64_t> relistSince;  // list again from here at the next pass
};

struct ReceiveQueues {
  MessagePollState poll;
  // The launch's list fetch, apart from the serial network queue.
  OperationQueue messageList{"MessageList"};
  // Message audio, two downloads at a time.
  OperationQueue downloads{"AudioDownload", 2};
  // Marks and deletions, in order, beside the serial network queue: a long friends import
  // there must not hold back a played mark, nor the exit that waits for it.
  OperationQueue marks{"MessageMarks"};
};

}  // namespace qn
