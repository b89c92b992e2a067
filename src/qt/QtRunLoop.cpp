#include "qt/QtRunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

namespace qn::qt {

QtRunLoop::QtRunLoop()
    : owner_(std::this_thread::get_id()), context_(std::make_unique<QObject>()) {}

QtRunLoop::~QtRunLoop() {
  for (auto& [id, timer] : timers_)
    if (timer) timer->deleteLater();
}

void QtRunLoop::post(Task task) {
  // Queued on the context object's thread (ours), whatever thread posts.
  QMetaObject::invokeMethod(context_.get(), std::move(task), Qt::QueuedConnection);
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
