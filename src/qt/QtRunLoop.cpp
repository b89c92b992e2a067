#include "qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>

namespace qn::qt {

namespace {
const auto kPostedTask = static_cast<QEvent::Type>(QEvent::registerEventType());
}  // namespace

class QtRunLoop::Context : public QObject {
 public:
  explicit Context(QtRunLoop& loop) : loop_(loop) {}
  bool event(QEvent* event) override { return loop_.runPosted(event) || QObject::event(event); }

 private:
  QtRunLoop& loop_;
};

QtRunLoop::QtRunLoop()
    : owner_(std::this_thread::get_id()), context_(std::make_unique<Context>(*this)) {}

QtRunLoop::~QtRunLoop() {
  for (auto& [id, timer] : timers_)
    if (timer) timer->deleteLater();
}

// A task waits in a queue of ours, under a lock of ours, rather than inside the event Qt
// queues: Qt's own queue orders a post before its event under a lock of its own, a futex that
// ThreadSanitizer cannot see in Qt, so it took the task reading what the posting thread had
// written for a race. Ours it sees, and the event is made under it too.
void QtRunLoop::post(Task task) {
  QEvent* event;
  {
    std::lock_guard lock(postedMutex_);
    posted_.push_back(std::move(task));
    event = new QEvent(kPostedTask);
  }
  // Delivered on the context object's thread (ours), whatever thread posts.
  QCoreApplication::postEvent(context_.get(), event);
}

bool QtRunLoop::runPosted(QEvent* event) {
  // Locked before the event is even read: the lock orders all the poster did before it.
  std::unique_lock lock(postedMutex_);
  if (event->type() != kPostedTask) return false;
  Task task = std::move(posted_.front());
  posted_.pop_front();
  lock.unlock();
  task();
  return true;
}

RunLoop::TimerId QtRunLoop::postAfter(Duration delay, Task task) {
  TimerId id = nextTimer_++;
  if (isLoopThread()) {
    startTimer(id, delay, std::move(task));
  } else {
    post([this, id, delay, task = std::move(task)]() mutable {
      startTimer(id, delay, std::move(task));
    });
  }
  return id;
}

void QtRunLoop::startTimer(TimerId id, Duration delay, Task task) {
  {
    std::lock_guard lock(mutex_);
    if (cancelled_.erase(id)) return;
  }
  auto* timer = new QTimer(context_.get());  // owned by the context object
  timer->setSingleShot(true);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, context_.get(),
                   [this, id, timer, task = std::move(task)] {
                     timers_.erase(id);
                     timer->deleteLater();
                     task();
                   });
  timers_[id] = timer;
  timer->start(static_cast<int>(delay.count()));
}

void QtRunLoop::cancelTimer(TimerId id) {
  if (!isLoopThread()) {
    {
      std::lock_guard lock(mutex_);
      cancelled_.insert(id);
    }
    post([this, id] { cancelTimer(id); });
    return;
  }
  auto it = timers_.find(id);
  if (it == timers_.end()) {
    std::lock_guard lock(mutex_);
    cancelled_.insert(id);  // not made yet: its start will see this
    return;
  }
  if (it->second) {
    it->second->stop();
    it->second->deleteLater();
  }
  timers_.erase(it);
  std::lock_guard lock(mutex_);
  cancelled_.erase(id);
}

void QtRunLoop::run() {
  QCoreApplication::exec();
}

void QtRunLoop::quit() {
  post([] { QCoreApplication::quit(); });
}

bool QtRunLoop::runUntil(const std::function<bool()>& done, Duration timeout) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() >= timeout.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
  }
  return true;
}

}  // namespace qn::qt
