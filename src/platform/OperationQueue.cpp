/*
 * Runs Operation objects on worker threads that are created on demand, up to the queue's
 * concurrency limit. A worker takes the pending entry with the highest priority, earliest first
 * among equals, and moves it to running_. It then calls start() outside the lock. start()
 * publishes the operation's cancel token in a thread-local so blocking calls inside main() can see
 * cancellation. Finishing wakes waitUntilFinished, and idleCv_ once the queue is empty.
 */
#include "platform/OperationQueue.h"

#include <algorithm>
#include <cassert>
#include <typeinfo>
#include <utility>

#include "platform/RunLoop.h"

namespace qn {

namespace {
thread_local const CancelToken* runningToken = nullptr;
}  // namespace

const CancelToken* Operation::currentCancelToken() {
  return runningToken;
}

void Operation::start() {
  if (!isCancelled()) {
    executing_ = true;
    struct Current {
      const CancelToken* outer;
      ~Current() { runningToken = outer; }
    } current{std::exchange(runningToken, &token_)};
    main();
    executing_ = false;
  }
  {
    std::lock_guard lock(finishMutex_);
    finished_ = true;
  }
  finishCv_.notify_all();
}

void Operation::cancel() {
  token_.cancel();
}

void Operation::waitUntilFinished() const {
  std::unique_lock lock(finishMutex_);
  finishCv_.wait(lock, [this] { return finished_.load(); });
}

std::string Operation::description() const {
  return typeid(*this).name();
}

OperationQueue::OperationQueue(std::string name, int maxConcurrentOperationCount)
    : name_(std::move(name)), maxConcurrent_(std::max(1, maxConcurrentOperationCount)) {}

OperationQueue::~OperationQueue() {
  cancelAllOperations();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_all();
  for (auto& t : workers_) t.join();
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
  {
    std::lock_guard lock(mutex_);
    pending_.push_back({std::move(op), sequence_++});
    // Workers are made as the load needs them, up to the concurrency limit.
    if (static_cast<int>(workers_.size()) < maxConcurrent_ &&
        workers_.size() < pending_.size() + running_.size())
      workers_.emplace_back([this] { workerLoop(); });
  }
  cv_.notify_one();
}

void OperationQueue::addOperation(std::function<void()> block) {
  addOperation(std::make_shared<BlockOperation>(std::move(block)));
}

void OperationQueue::cancelAllOperations() {
  std::lock_guard lock(mutex_);
  for (auto& e : pending_) e.op->cancel();
  for (auto& op : running_) op->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  assert(!isMainThread() && "the main thread never waits for a worker");
  std::unique_lock lock(mutex_);
  idleCv_.wait(lock, [this] { return pending_.empty() && running_.empty(); });
}

std::size_t OperationQueue::operationCount() const {
  std::lock_guard lock(mutex_);
  return pending_.size() + running_.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Operation>> out(running_);
  for (const auto& e : pending_) out.push_back(e.op);
  return out;
}

void OperationQueue::setSuspended(bool suspended) {
  {
    std::lock_guard lock(mutex_);
    suspended_ = suspended;
  }
  cv_.notify_all();
}

void OperationQueue::workerLoop() {
  std::unique_lock lock(mutex_);
  for (;;) {
    cv_.wait(lock, [this] {
      return stopping_ || (!suspended_ && !pending_.empty() &&
                           static_cast<int>(running_.size()) < maxConcurrent_);
    });
    // When stopping, a worker still drains the pending entries unless the queue is suspended. The
    // destructor has cancelled them first, so their start() only marks them finished.
    if (stopping_ && (pending_.empty() || suspended_)) return;
    // Highest priority first; the earliest added among equals.
    auto best =
        std::min_element(pending_.begin(), pending_.end(), [](const Entry& a, const Entry& b) {
          auto pa = static_cast<int>(a.op->queuePriority()),
               pb = static_cast<int>(b.op->queuePriority());
          // Larger priority values come first: a High (4) entry beats an earlier Normal (0) one,
          // and two Normal entries go by sequence.
          return pa != pb ? pa > pb : a.sequence < b.sequence;
        });
    auto op = best->op;
    pending_.erase(best);
    running_.push_back(op);
    lock.unlock();
    op->start();
    lock.lock();
    running_.erase(std::find(running_.begin(), running_.end(), op));
    if (pending_.empty() && running_.empty()) idleCv_.notify_all();
    // The freed slot may let another waiting worker start the next entry.
    cv_.notify_one();
    if (finishedHandler_) {
      lock.unlock();
      finishedHandler_();
      lock.lock();
    }
  }
}

}  // namespace qn
