#pragma once
// Work items and the queues that run them on worker threads. Among ready operations the one
// of highest priority starts first, the earliest added among equals.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"

namespace qn {

enum class QueuePriority : int { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  virtual ~Operation() = default;

  // Runs main() on the calling thread unless already cancelled, then marks it finished.
  void start();
  void cancel();
  bool isCancelled() const { return token_.isCancelled(); }
  bool isExecuting() const { return executing_; }
  bool isFinished() const { return finished_; }
  void waitUntilFinished() const;

  QueuePriority queuePriority() const { return priority_; }
  void setQueuePriority(QueuePriority p) { priority_ = p; }
  // Names the operation in logs. Never include credentials or secret-bearing URLs.
  virtual std::string description() const;
  // The cancel token of the operation running on the calling thread (null outside one), so
  // the blocking calls it makes (server requests and their pauses) end when it is cancelled.
  static const CancelToken* currentCancelToken();

 protected:
  virtual void main() = 0;
  // Pauses on the shared clock; false when the operation was cancelled first or meanwhile.
  bool pause(Duration d) { return Clock::shared().sleepFor(d, &token_); }
  const CancelToken& cancelToken() const { return token_; }

 private:
  CancelToken token_;
  std::atomic<QueuePriority> priority_{QueuePriority::Normal};
  std::atomic<bool> executing_{false}, finished_{false};
  mutable std::mutex finishMutex_;
  mutable std::condition_variable finishCv_;
};

// An operation made of one function, for small jobs.
class BlockOperation : public Operation {
 public:
  explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}

 protected:
  void main() override { block_(); }

 private:
  std::function<void()> block_;
};

class OperationQueue {
 public:
  explicit OperationQueue(std::string name, int maxConcurrentOperationCount = 1);
  // Cancels what is left and joins the workers.
  virtual ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void addOperation(std::shared_ptr<Operation> op);
  void addOperation(std::function<void()> block);
  void cancelAllOperations();
  // Blocks until no operation is waiting or running. Never call it on the main thread: a
  // worker may be waiting for the main thread to save.
  void waitUntilAllOperationsAreFinished();
  std::size_t operationCount() const;
  std::vector<std::shared_ptr<Operation>> operations() const;
  void setSuspended(bool suspended);
  const std::string& name() const { return name_; }
  // Called on the worker thread after each operation has finished and left the queue,
  // outside the queue's lock (operationCount() already leaves it out). Set before adding.
  void setOperationFinishedHandler(std::function<void()> handler) {
    finishedHandler_ = std::move(handler);
  }

 private:
  struct Entry {
    std::shared_ptr<Operation> op;
    std::uint64_t sequence;
  };
  void workerLoop();
  std::string name_;
  int maxConcurrent_;
  mutable std::mutex mutex_;
  std::condition_variable cv_, idleCv_;
  std::vector<Entry> pending_;
  std::vector<std::shared_ptr<Operation>> running_;
  std::vector<std::thread> workers_;
  std::uint64_t sequence_ = 0;
  bool suspended_ = false, stopping_ = false;
  std::function<void()> finishedHandler_;
};

}  // namespace qn
